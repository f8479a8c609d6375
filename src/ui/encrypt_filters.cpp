/*
 * Edits the stored file-type filters in a modal dialog: the constructor loads them into a list
 * widget, Add, Remove and Edit change that widget from the edit box's trimmed text, and accept()
 * writes the whole list back before closing. Choosing a row copies its text into the edit so Edit
 * can change it, and UpdateButtons resyncs the buttons after each change. Cancel stores nothing.
 */
#include "ui/encrypt_filters.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "operations/outcome.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "ui/encrypt_settings.h"
#include "ui/product_icon.h"

namespace qm::ui {

CDlgFilters::CDlgFilters(QWidget* owner) : QDialog(owner) {
  setWindowTitle("File type filters");
  setWindowIcon(ProductIcon());
  setObjectName("filtersDialog");

  m_edit = new QLineEdit;
  m_edit->setObjectName("filterEdit");
  // Capped at the same length SaveFilters cuts filters to, so a typed filter is never shortened on
  // save.
  m_edit->setMaxLength(kFilterLength);
  m_list = new QListWidget;
  m_list->setObjectName("filterList");
  m_add = new QPushButton("Add");
  m_add->setObjectName("addFilter");
  m_remove = new QPushButton("Remove");
  m_remove->setObjectName("removeFilter");
  m_editButton = new QPushButton("Edit");
  m_editButton->setObjectName("editFilter");
  // Without autoDefault these buttons never take Enter when focused; UpdateButtons alone decides
  // whether Enter means Add or OK.
  for (QPushButton* button : {m_add, m_remove, m_editButton}) button->setAutoDefault(false);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical);
  m_ok = box->button(QDialogButtonBox::Ok);
  m_ok->setObjectName("ok");
  box->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
  connect(box, &QDialogButtonBox::accepted, this, &CDlgFilters::accept);
  connect(box, &QDialogButtonBox::rejected, this, &CDlgFilters::reject);

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Enter as new filter file extensions separated by commas:"));
  left->addWidget(m_edit);
  auto* example = new QLabel("Example: txt, doc, wri, rtf");
  example->setEnabled(false);
  left->addWidget(example);
  left->addSpacing(6);
  left->addWidget(new QLabel("Existing filters"));
  auto* listRow = new QHBoxLayout;
  listRow->addWidget(m_list, 1);
  auto* listButtons = new QVBoxLayout;
  listButtons->addWidget(m_add);
  listButtons->addWidget(m_remove);
  listButtons->addWidget(m_editButton);
  listButtons->addStretch();
  listRow->addLayout(listButtons);
  left->addLayout(listRow);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addWidget(box);

  for (const std::string& filter : LoadFilters()) m_list->addItem(QString::fromStdString(filter));

  connect(m_add, &QPushButton::clicked, this, &CDlgFilters::Add);
  connect(m_remove, &QPushButton::clicked, this, &CDlgFilters::Remove);
  connect(m_editButton, &QPushButton::clicked, this, &CDlgFilters::Edit);
  connect(m_edit, &QLineEdit::textChanged, this, &CDlgFilters::UpdateButtons);
  // Row is -1 when nothing is current; the edit then keeps its text.
  connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) m_edit->setText(m_list->item(row)->text());
    UpdateButtons();
  });
  UpdateButtons();
}

QString CDlgFilters::Typed() const { return m_edit->text().trimmed(); }

// `except` skips one row, so Edit may change only a row's case: editing row 2 from "txt" to "TXT"
// passes because row 2 is skipped; -1 checks every row.
bool CDlgFilters::Listed(const QString& text, int except) const {
  for (int row = 0; row < m_list->count(); ++row)
    if (row != except && m_list->item(row)->text().compare(text, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// An empty text or one already listed is not taken: the stored list skips
// duplicates anyway, and an empty value would end it.
void CDlgFilters::Add() {
  const QString text = Typed();
  // The list stops at kFilterCount rows, the number of positions the settings store.
  if (text.isEmpty() || m_list->count() >= kFilterCount || Listed(text, -1)) return;
  m_list->addItem(text);
  m_list->setCurrentRow(m_list->count() - 1);
  UpdateButtons();
}

void CDlgFilters::Remove() {
  const int row = m_list->currentRow();
  if (row < 0) return;
  // takeItem hands the item over to the caller, so it is deleted here.
  delete m_list->takeItem(row);
  UpdateButtons();
}

void CDlgFilters::Edit() {
  const int row = m_list->currentRow();
  const QString text = Typed();
  // The edited row keeps its place in the stored order.
  if (row < 0 || text.isEmpty() || Listed(text, row)) return;
  m_list->item(row)->setText(text);
}

void CDlgFilters::UpdateButtons() {
  const bool full = m_list->count() >= kFilterCount;
  m_add->setEnabled(!full);
  // A full list disables Add, so Enter falls to OK instead.
  m_ok->setDefault(full);
  m_add->setDefault(!full);
  const bool selected = m_list->currentRow() >= 0;
  m_remove->setEnabled(selected);
  m_editButton->setEnabled(selected);
}

void CDlgFilters::accept() {
  std::vector<std::string> filters;
  for (int row = 0; row < m_list->count(); ++row) filters.push_back(m_list->item(row)->text().toStdString());
  // On a failed save the message shows and the dialog stays open with its list, so the user can
  // retry or cancel.
  const ops::Outcome saved = ops::Attempt([&] { SaveFilters(filters); });
  if (!saved.Ok()) {
    platform::Ui().MessageBox(nullptr, saved.Message(), qmmisc::szAppName, MB_OK | MB_ICONERROR);
    return;
  }
  QDialog::accept();
}

}  // namespace qm::ui
