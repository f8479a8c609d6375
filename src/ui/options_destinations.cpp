/*
 * Reads, writes and edits the Quick Encrypt destination list, kept as numbered string values under
 * the current user's Quick Encrypt registry key. ReadDestinations walks "Quick Item 1" upward
 * until it meets a missing or empty value and keeps only archive and folder texts;
 * LoadDestinations and ShowableDestinations wrap it to swallow or report a failure. The dialog
 * loads the list into a one-column tree when it is built and edits it in memory with its buttons.
 * Only OK writes it back through StoreDestinations and then refreshes the desktop menus. Library
 * failures arrive as thrown CException pointers, which every handler here deletes once it has
 * dealt with them.
 */
#include "ui/options_destinations.h"

#include <strings.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/desktop_menus.h"
#include "config/value_names.h"
#include "frame/qm_exception.h"
#include "platform/qmmisc.h"
#include "platform/rz_registry.h"
#include "platform/ui_port.h"
#include "ui/product_icon.h"

namespace qm::ui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A fresh key is opened for each read or store, and every caller checks IsOpen itself before using
// it.
CRegistry QuickKey() { return CRegistry(HKEY_CURRENT_USER, encreg::szEncRegQuick); }

// The library's report of a failure, as the framework shows what a dialog's
// handler raised; the dialog stays open.
template <typename Work>
bool Reported(Work&& work) {
  // Only CException pointers are caught and turned into the library's message box and a false
  // result; any other exception passes on to the caller.
  try {
    work();
    return true;
  } catch (CException* failure) {
    failure->ReportError(MB_OK);
    // The exception object is freed here, so nothing may keep the pointer after the catch.
    failure->Delete();
  }
  return false;
}

}  // namespace

std::string QuickItemName(int number) { return "Quick Item " + std::to_string(number); }

DestinationKind KindOfDestination(const std::string& text) {
  const size_t extension = sizeof qmmisc::szQMArcExt - 1;
  // The comparison ignores case and needs at least one character before the extension, so
  // "Backup.QMA" counts as an archive and the bare extension alone does not.
  if (text.size() > extension && ::strcasecmp(text.c_str() + text.size() - extension, qmmisc::szQMArcExt) == 0)
    return DestinationKind::Archive;
  // This test comes after the archive test, so a text ending in the extension is never a folder;
  // either slash style makes a folder, e.g. "C:\Data\" or "/home/x/".
  if (!text.empty() && (text.back() == '/' || text.back() == '\\')) return DestinationKind::Folder;
  return DestinationKind::Other;
}

std::vector<std::string> ReadDestinations() {
  std::vector<std::string> rows;
  CRegistry key = QuickKey();
  if (!key.IsOpen()) ThrowQM(QM_OUTPUT_FAILED, encreg::szEncRegQuick);
  for (int number = 1; number <= kMaxDestinations; ++number) {
    const std::string name = QuickItemName(number);
    // The buffer is zeroed so that a read which stores nothing leaves an empty text; size goes in
    // as the capacity and comes back as the byte count.
    char text[4096] = {};
    unsigned long size = sizeof text, error = ERROR_SUCCESS;
    if (!key.ReadString(name.c_str(), text, &size, &error)) {
      // A missing or overlong item ends the list as an empty one does; a
      // store that cannot be read must not pass for an empty list, which OK
      // would then write back over the real one.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_MORE_DATA) break;
      ThrowQM(QM_OUTPUT_FAILED, name);
    }
    // A text of fewer than 2 bytes, its zero included, is an empty one.
    if (size < 2 || !text[0]) break;
    // Texts of other kinds are skipped without ending the list, so later items still load; on the
    // next store the remaining rows move up into the lower item numbers.
    if (KindOfDestination(text) != DestinationKind::Other) rows.emplace_back(text);
  }
  return rows;
}

std::vector<std::string> LoadDestinations() {
  try {
    // Any failure of the read is dropped here, and the caller simply gets no rows.
    return ReadDestinations();
  } catch (CException* failure) {
    failure->Delete();
    return {};
  }
}

std::vector<std::string> ShowableDestinations() {
  std::vector<std::string> rows;
  // Reported has already shown the error when it returns false, and rows then stays empty.
  Reported([&] { rows = ReadDestinations(); });
  return rows;
}

void StoreDestinations(const std::vector<std::string>& rows) {
  CRegistry key = QuickKey();
  if (!key.IsOpen()) ThrowQM(QM_OUTPUT_FAILED, encreg::szEncRegQuick);
  for (int number = 1; number <= kMaxDestinations; ++number) {
    const size_t index = size_t(number - 1);
    // Item N holds rows[N-1], and every item past the rows gets "", which makes the next read stop
    // there; with 3 rows, items 1-3 are written and 4-20 are blanked.
    const char* text = index < rows.size() ? rows[index].c_str() : "";
    const std::string name = QuickItemName(number);
    // A failed write throws at once, so the items before it already hold their new texts.
    if (!key.WriteString(name.c_str(), text, nullptr)) ThrowQM(QM_OUTPUT_FAILED, name);
  }
}

void FillDestinationList(QTreeWidget* list, const std::vector<std::string>& rows) {
  // Clearing resets the model, so the dialog's modelReset connection re-runs Refresh before the
  // rows come back.
  list->clear();
  QStyle* style = QApplication::style();
  for (const std::string& row : rows) {
    auto* item = new QTreeWidgetItem(list, QStringList{Q(row)});
    // Anything that is not a folder, archives included, gets the file icon.
    const bool folder = KindOfDestination(row) == DestinationKind::Folder;
    item->setIcon(0, style->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    item->setToolTip(0, Q(row));
  }
  list->resizeColumnToContents(0);
}

CDlgQuickDestinations::CDlgQuickDestinations(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("quickDestinations"));
  setWindowTitle(QStringLiteral("Quick Encrypt Destinations"));
  setWindowIcon(ProductIcon());
  m_list = new QTreeWidget;
  m_list->setObjectName(QStringLiteral("destinations"));
  m_list->setColumnCount(1);
  m_list->setHeaderHidden(true);
  m_list->setRootIsDecorated(false);
  m_list->setMinimumWidth(360);

  auto button = [](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  QPushButton* addArchive = button("addArchive", "Add archive");
  QPushButton* addFolder = button("addFolder", "Add folder");
  m_remove = button("remove", "Remove");
  QPushButton* help = button("helpButton", "Help");
  // The box is vertical, so OK and Cancel stack at the top of the right-hand column, above the
  // edit buttons.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));

  auto* column = new QVBoxLayout;
  column->addWidget(buttons);
  column->addSpacing(12);
  column->addWidget(addArchive);
  column->addWidget(addFolder);
  column->addWidget(m_remove);
  column->addStretch();
  column->addWidget(help);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(m_list, 1);
  layout->addLayout(column);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(addArchive, &QPushButton::clicked, this, &CDlgQuickDestinations::AddArchive);
  connect(addFolder, &QPushButton::clicked, this, &CDlgQuickDestinations::AddFolder);
  connect(m_remove, &QPushButton::clicked, this, &CDlgQuickDestinations::Remove);
  connect(help, &QPushButton::clicked, this, [] { platform::Ui().ShowHelp("/qmhelp/qedest.htm"); });

  // "Remove" follows the list however it changes.
  QAbstractItemModel* model = m_list->model();
  connect(model, &QAbstractItemModel::rowsInserted, this, &CDlgQuickDestinations::Refresh);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &CDlgQuickDestinations::Refresh);
  connect(model, &QAbstractItemModel::modelReset, this, &CDlgQuickDestinations::Refresh);
  std::vector<std::string> rows;
  // A failed read is shown to the user and leaves the list empty, but the dialog still opens.
  Reported([&] { rows = ReadDestinations(); });
  FillDestinationList(m_list, rows);
  // This sets Remove for the loaded rows whatever signals the fill did or did not send.
  Refresh();
}

// The list empties its model while the dialog's children are deleted, after
// this part of the dialog (and perhaps "Remove") is gone: Refresh must not
// run then.
CDlgQuickDestinations::~CDlgQuickDestinations() { QObject::disconnect(m_list->model(), nullptr, this, nullptr); }

std::vector<std::string> CDlgQuickDestinations::Rows() const {
  std::vector<std::string> rows;
  // The rows come back in display order, which is also the order in which they are stored.
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) rows.push_back(m_list->topLevelItem(i)->text(0).toStdString());
  return rows;
}

bool CDlgQuickDestinations::HasRoom() {
  // The full-list check runs before any chooser opens, so with 20 rows no path is ever asked for.
  if (m_list->topLevelItemCount() < kMaxDestinations) return true;
  platform::Ui().MessageBox(nullptr, kDestinationLimitText, qmmisc::szAppName, MB_OK);
  return false;
}

void CDlgQuickDestinations::Append(const std::string& text) {
  // The whole list is rebuilt rather than one item added, so icons, tips and column width come out
  // exactly as on load; duplicates are not checked.
  std::vector<std::string> rows = Rows();
  rows.push_back(text);
  FillDestinationList(m_list, rows);
}

void CDlgQuickDestinations::AddArchive() {
  if (!HasRoom()) return;
  platform::FileDialogRequest request;
  request.title = "Select Archive";
  request.filters = {{"Quillmark Archives (*.qma)", "*.qma"}};
  // The "+ 1" skips the extension's leading dot, so the request carries the bare extension.
  request.defaultExtension = qmmisc::szQMArcExt + 1;
  request.mustExist = true;
  std::string path;
  // An empty path is treated the same as no choice.
  if (platform::Ui().OpenFile(nullptr, request, path) && !path.empty()) Append(path);
}

void CDlgQuickDestinations::AddFolder() {
  if (!HasRoom()) return;
  std::string folder;
  if (!platform::Ui().BrowseFolder(nullptr, "Select folder as destination for quick encrypt.", folder) ||
      folder.empty())
    return;
  // The trailing "/" is what makes KindOfDestination classify the text as a folder when it is
  // stored and read back.
  if (folder.back() != '/') folder += '/';
  Append(folder);
}

void CDlgQuickDestinations::Remove() {
  QTreeWidgetItem* item = m_list->currentItem();
  // Both a current and a selected item are needed, so a focused row that has been deselected is
  // left alone.
  if (!item || !item->isSelected()) return;
  // Deleting the item removes its row from the model, which fires rowsRemoved and so runs Refresh.
  delete item;
  m_list->resizeColumnToContents(0);
}

void CDlgQuickDestinations::Refresh() { m_remove->setEnabled(m_list->topLevelItemCount() > 0); }

void CDlgQuickDestinations::accept() {
  // When the store fails, the error has already been shown and the dialog stays open with its
  // rows; the menus are updated only after all 20 items were written.
  if (!Reported([this] { StoreDestinations(Rows()); })) return;
  config::UpdateDesktopMenus();  // the "Quickly encrypt to..." menu lists these
  QDialog::accept();
}

}  // namespace qm::ui
