/*
 * Builds and runs the key manager: a filter box over a sortable table of keys, a fingerprint line,
 * a summary line and a column of action buttons. The table shows the list model through a
 * sort/filter proxy, so each row the view reports is a proxy row that Selected maps back to the
 * model before use. Reload reads the rings and hands the listing to Show, which replaces the
 * model, rebuilds the summary and its problem lines, and reselects the earlier key by its ID
 * bytes. Each action reads the selection, calls an operation and reports a failure through Tell,
 * while UpdateButtons enables only what the selected entry's halves allow.
 */
#include "ui/key_manager.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "pubkey/key_ring.h"
#include "ui/key_wizard.h"
#include "ui/product_icon.h"

namespace qm::ui {

namespace {

// Auto-default off keeps a button from becoming the dialog's default just because it has focus,
// which would let Enter press it.
QPushButton* Button(const char* name, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text));
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

KeyManagerWindow::KeyManagerWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("KeyManagerWindow"));
  setWindowTitle(QStringLiteral("Keys"));
  setWindowIcon(ProductIcon());

  m_filter = new QLineEdit;
  m_filter->setObjectName(QStringLiteral("filter"));
  m_filter->setPlaceholderText(QStringLiteral("Type to filter by name, e-mail, key ID or fingerprint"));
  m_filter->setClearButtonEnabled(true);

  // Sorting asks the model for kSortRole, so dates and the private flag compare as numbers; a
  // filter key column of -1 matches the typed text against every column.
  m_proxy.setSourceModel(&m_model);
  m_proxy.setSortRole(KeyListModel::kSortRole);
  m_proxy.setFilterKeyColumn(-1);
  m_proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);

  m_view = new QTableView;
  m_view->setObjectName(QStringLiteral("keyList"));
  m_view->setModel(&m_proxy);
  m_view->setSortingEnabled(true);
  m_view->sortByColumn(KeyListModel::Name, Qt::AscendingOrder);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->verticalHeader()->hide();
  // The fingerprint, last, takes what room is left; the label below shows it whole.
  m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  m_view->horizontalHeader()->setSectionResizeMode(KeyListModel::Fingerprint, QHeaderView::Stretch);
  m_view->setTextElideMode(Qt::ElideRight);
  m_view->setWordWrap(false);

  m_fingerprint = new QLabel;
  m_fingerprint->setObjectName(QStringLiteral("fingerprint"));
  m_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  m_summary = new QLabel;
  m_summary->setObjectName(QStringLiteral("summary"));
  m_summary->setWordWrap(true);

  QPushButton* newPair = Button("newKeyPair", "New key pair...");
  QPushButton* importFile = Button("importFile", "Import file...");
  QPushButton* importClipboard = Button("importClipboard", "Import from clipboard");
  QPushButton* importMail = Button("importMail", "Import from mail");
  m_exportFile = Button("exportFile", "Export to file...");
  m_exportClipboard = Button("exportClipboard", "Copy public key");
  m_send = Button("sendKey", "Send by mail...");
  m_encryptFor = Button("encryptForKey", "Encrypt files for this key...");
  m_backUp = Button("backUpPrivate", "Back up private key...");
  QPushButton* restore = Button("restorePrivate", "Restore private keys...");
  m_delete = Button("deleteKey", "Delete...");
  QPushButton* close = Button("close", "Close");

  auto* buttons = new QVBoxLayout;
  for (QPushButton* button : {newPair, importFile, importClipboard, importMail}) buttons->addWidget(button);
  buttons->addSpacing(12);
  for (QPushButton* button : {m_exportFile, m_exportClipboard, m_send, m_encryptFor}) buttons->addWidget(button);
  buttons->addSpacing(12);
  for (QPushButton* button : {m_backUp, restore}) buttons->addWidget(button);
  buttons->addSpacing(12);
  buttons->addWidget(m_delete);
  buttons->addStretch();
  buttons->addWidget(close);

  auto* left = new QVBoxLayout;
  left->addWidget(m_filter);
  left->addWidget(m_view, 1);
  left->addWidget(m_fingerprint);
  left->addWidget(m_summary);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);
  resize(1180, 420);

  connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The text is trimmed so stray spaces do not hide every key. The buttons are updated too,
    // since hiding rows can take the selected row with them.
    m_proxy.setFilterFixedString(text.trimmed());
    UpdateButtons();
  });
  // While a filter hides keys, the summary says how many are shown.
  connect(&m_proxy, &QSortFilterProxyModel::rowsInserted, this, &KeyManagerWindow::UpdateSummary);
  connect(&m_proxy, &QSortFilterProxyModel::rowsRemoved, this, &KeyManagerWindow::UpdateSummary);
  connect(&m_proxy, &QSortFilterProxyModel::modelReset, this, &KeyManagerWindow::UpdateSummary);
  connect(&m_proxy, &QSortFilterProxyModel::layoutChanged, this, &KeyManagerWindow::UpdateSummary);
  connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
  connect(newPair, &QPushButton::clicked, this, &KeyManagerWindow::NewKeyPair);
  connect(importFile, &QPushButton::clicked, this, &KeyManagerWindow::ImportFile);
  connect(importClipboard, &QPushButton::clicked, this, &KeyManagerWindow::ImportClipboard);
  connect(importMail, &QPushButton::clicked, this, &KeyManagerWindow::ImportMail);
  connect(m_exportFile, &QPushButton::clicked, this, &KeyManagerWindow::ExportToFile);
  connect(m_exportClipboard, &QPushButton::clicked, this, &KeyManagerWindow::ExportToClipboard);
  connect(m_send, &QPushButton::clicked, this, &KeyManagerWindow::Send);
  connect(m_encryptFor, &QPushButton::clicked, this, &KeyManagerWindow::EncryptForKey);
  connect(m_backUp, &QPushButton::clicked, this, [this] { BackUp(); });
  connect(restore, &QPushButton::clicked, this, &KeyManagerWindow::Restore);
  connect(m_delete, &QPushButton::clicked, this, &KeyManagerWindow::DeleteSelected);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // The Delete key runs the same handler as the Delete button; the shortcut is owned by the table.
  auto* deleteKey = new QShortcut(QKeySequence::Delete, m_view);
  connect(deleteKey, &QShortcut::activated, this, &KeyManagerWindow::DeleteSelected);
  // Nothing is selected yet, so every key-dependent button starts disabled.
  UpdateButtons();
}

void KeyManagerWindow::Reload() {
  ops::KeyListing listing;
  // The public ring's outcome is passed to Show separately; the private ring's travels inside the
  // listing as privateRead.
  const ops::Outcome read = ops::ListKeys(listing);
  Show(std::move(listing), read);
}

void KeyManagerWindow::Show(ops::KeyListing listing, const ops::Outcome& read) {
  // The selection is read before the reset, because the reset moves the listing the entry pointer
  // refers to; only the key ID bytes survive it.
  const ops::KeyListEntry* selected = Selected();
  const std::string keep = selected ? KeyIdBytes(selected->Record()) : std::string();
  m_model.Reset(std::move(listing));
  unsigned withPrivate = 0;
  // Counted over the whole listing, not just the rows the filter shows.
  for (const ops::KeyListEntry& entry : m_model.Listing().keys) withPrivate += entry.privateKey ? 1 : 0;
  m_withPrivate = withPrivate;
  // A ring that cannot be read is said in the window rather than in a box
  // in front of it: the other ring's keys are still worth showing.
  std::string problems;
  // Each problem starts with a newline so it sits on its own line below the count; with none,
  // m_problems is empty and the summary is the count alone.
  if (!read.Ok()) problems += "\nPublic keys: " + read.Message();
  if (!m_model.Listing().privateRead.Ok()) problems += "\nPrivate keys: " + m_model.Listing().privateRead.Message();
  for (const auto& damage : m_model.Listing().publicRing.damaged)
    problems += "\nPublic keys: " + pubkey::DescribeDamage(damage);
  for (const auto& damage : m_model.Listing().privateRing.damaged)
    problems += "\nPrivate keys: " + pubkey::DescribeDamage(damage);
  m_problems = QString::fromUtf8(problems.c_str());
  UpdateSummary();
  int select = 0;  // the first row shown, unless the selected key is still there
  // Source rows are scanned for the kept ID, and a match is mapped into the proxy; a match the
  // filter hides maps to an invalid index and leaves row 0. The loop does not stop at a match, so
  // if two rows share the ID, the last one shown wins. With no earlier selection, keep is empty
  // and nothing is scanned.
  for (int row = 0; !keep.empty() && row < m_model.rowCount(); ++row) {
    if (KeyIdBytes(m_model.Key(row).Record()) != keep) continue;
    const QModelIndex shown = m_proxy.mapFromSource(m_model.index(row, 0));
    if (shown.isValid()) select = shown.row();
  }
  // An empty or fully filtered table has no proxy rows, so nothing is selected.
  if (select < m_proxy.rowCount()) m_view->selectRow(select);
  // Run after the selection settles so the buttons and fingerprint line match the new row.
  UpdateButtons();
}

// Maps the selected proxy row to the model row, since proxy row numbers change with sorting and
// filtering. Gives null when nothing is selected. The pointer refers into the model's listing and
// is invalid after the next Reset.
const ops::KeyListEntry* KeyManagerWindow::Selected() const {
  const QModelIndexList rows = m_view->selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  const QModelIndex source = m_proxy.mapToSource(rows.front());
  return source.isValid() ? &m_model.Key(source.row()) : nullptr;
}

void KeyManagerWindow::UpdateSummary() {
  // m_withPrivate stays the total: with 10 keys, 3 passing the filter and 4 with a private key,
  // this reads "3 of 10 key(s) shown, 4 with a private key".
  const bool filtered = m_proxy.rowCount() != m_model.rowCount();
  const QString keys = filtered ? QStringLiteral("%1 of %2 key(s) shown").arg(m_proxy.rowCount()).arg(m_model.rowCount())
                                : QStringLiteral("%1 key(s)").arg(m_model.rowCount());
  m_summary->setText(QStringLiteral("%1, %2 with a private key").arg(keys).arg(m_withPrivate) + m_problems);
}

void KeyManagerWindow::UpdateButtons() {
  const ops::KeyListEntry* key = Selected();
  // Export, copy, send and encrypt need the public half and back up needs the private half, while
  // delete takes either. A lone private key can therefore be backed up and deleted but not
  // exported.
  const bool hasPublic = key && key->publicKey;
  for (QPushButton* button : {m_exportFile, m_exportClipboard, m_send, m_encryptFor}) button->setEnabled(hasPublic);
  m_backUp->setEnabled(key && key->privateKey);
  m_delete->setEnabled(key != nullptr);
  QString fingerprint;
  if (key && !key->fingerprint.empty())
    fingerprint = QStringLiteral("Fingerprint of %1: %2")
                      .arg(QString::fromUtf8(KeyOwner(key->Record()).c_str()), QString::fromStdString(key->fingerprint));
  else if (key)
    fingerprint = QStringLiteral("No fingerprint: the public half of this key is not in the public key ring");
  m_fingerprint->setText(fingerprint);
}

void KeyManagerWindow::Tell(const ops::Outcome& outcome, const std::string& fallback) {
  // Nothing is shown on success, on cancellation, or when the operation has already reported
  // itself. The fallback is used only when the outcome carries no message.
  if (outcome.Ok() || outcome.reported || outcome.status == ops::Status::Cancelled) return;
  std::string text = outcome.Message();
  if (text.empty()) text = fallback;
  platform::Ui().MessageBox(nullptr, text, qmmisc::szAppName, MB_OK | MB_ICONWARNING);
}

void KeyManagerWindow::Inform(const std::string& text) {
  platform::Ui().MessageBox(nullptr, text, qmmisc::szAppName, MB_OK | MB_ICONINFORMATION);
}

void KeyManagerWindow::NewKeyPair() {
  RunKeyWizard(this);
  // Reload runs however the wizard ended, so a newly made pair shows up in the list.
  Reload();
}

void KeyManagerWindow::ExportToFile() {
  const ops::KeyListEntry* key = Selected();
  if (!key || !key->publicKey) return;
  platform::FileDialogRequest request;
  request.title = "Export public key";
  // Offered as both the dialog's starting name and the starting path, e.g. "Ann Example.asc".
  request.initialPath = SuggestedFileName(*key->publicKey, ".asc");
  request.filters = {{"Armored public keys (*.asc)", "*.asc"}, {"All files (*.*)", "*.*"}};
  request.defaultExtension = "asc";
  request.confirmOverwrite = true;
  std::string path = request.initialPath;
  // A cancelled dialog or an empty path ends the export with no message.
  if (!platform::Ui().SaveAs(nullptr, request, path) || path.empty()) return;
  std::string armored;
  Tell(ops::ExportPublicKey(*key->publicKey, path, armored), "cannot write " + path);
}

void KeyManagerWindow::ExportToClipboard() {
  const ops::KeyListEntry* key = Selected();
  if (!key || !key->publicKey) return;
  std::string armored;
  // Called with an empty path, only the armored text is used, and it reaches the clipboard only
  // when the export succeeded.
  const ops::Outcome outcome = ops::ExportPublicKey(*key->publicKey, "", armored);
  if (!outcome.Ok()) return Tell(outcome, "cannot export the key");
  QApplication::clipboard()->setText(QString::fromStdString(armored));
}

void KeyManagerWindow::Send() {
  const ops::KeyListEntry* key = Selected();
  if (!key || !key->publicKey) return;
  // The public half is cast down to CPublicKey, which the entry's publicKey must actually be.
  Tell(ops::SendPublicKey(static_cast<const CPublicKey&>(*key->publicKey)),
       "the mail program did not take the message");
}

// Runs the window modally and returns 0 whatever happens.
int RunKeyManager(const std::string& importPath) {
  KeyManagerWindow window;
  window.Reload();
  // The zero-delay timer fires only once exec's event loop is running, so the import starts with
  // the window already showing. Capturing the window by reference holds because exec blocks until
  // the window closes.
  if (!importPath.empty()) QTimer::singleShot(0, &window, [&window, importPath] { window.ImportFrom(importPath); });
  window.exec();
  return 0;
}

}  // namespace qm::ui
