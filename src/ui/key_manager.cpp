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
#include <cstring>
#include <set>

#include "frame/qm_exception.h"
#include "operations/pk_archive_ops.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "pubkey/key_ring.h"
#include "ui/key_wizard.h"
#include "ui/product_icon.h"
#include "ui/progress_window.h"

namespace qm::ui {

namespace {

constexpr uint32_t kMailCapacity = 1024;

QPushButton* Button(const char* name, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text));
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

std::string IdOf(const CAsymmKey& key) {
  return std::string(reinterpret_cast<const char*>(key.GetKeyIDPbyte()), CAsymmKey::kKeyIdSize);
}

// A name that a file dialog may offer: the owner's name without the
// characters a path cannot hold.
std::string FileNameFor(const CAsymmKey& key, const char* suffix) {
  std::string name = key.GetUserName() && *key.GetUserName() ? key.GetUserName() : ops::KeyIdText(key);
  for (char& c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  return name + suffix;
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
  auto* deleteKey = new QShortcut(QKeySequence::Delete, m_view);
  connect(deleteKey, &QShortcut::activated, this, &KeyManagerWindow::DeleteSelected);
  UpdateButtons();
}

void KeyManagerWindow::Reload() {
  ops::KeyListing listing;
  const ops::Outcome read = ops::ListKeys(listing);
  Show(std::move(listing), read);
}

void KeyManagerWindow::Show(ops::KeyListing listing, const ops::Outcome& read) {
  const ops::KeyListEntry* selected = Selected();
  const std::string keep = selected ? IdOf(selected->Record()) : std::string();
  m_model.Reset(std::move(listing));
  unsigned withPrivate = 0;
  for (const ops::KeyListEntry& entry : m_model.Listing().keys) withPrivate += entry.privateKey ? 1 : 0;
  m_withPrivate = withPrivate;
  // A ring that cannot be read is said in the window rather than in a box
  // in front of it: the other ring's keys are still worth showing.
  std::string problems;
  if (!read.Ok()) problems += "\nPublic keys: " + read.Message();
  if (!m_model.Listing().privateRead.Ok()) problems += "\nPrivate keys: " + m_model.Listing().privateRead.Message();
  for (const auto& damage : m_model.Listing().publicRing.damaged)
    problems += "\nPublic keys: " + pubkey::DescribeDamage(damage);
  for (const auto& damage : m_model.Listing().privateRing.damaged)
    problems += "\nPrivate keys: " + pubkey::DescribeDamage(damage);
  m_problems = QString::fromUtf8(problems.c_str());
  UpdateSummary();
  int select = 0;  // the first row shown, unless the selected key is still there
  for (int row = 0; !keep.empty() && row < m_model.rowCount(); ++row) {
    if (IdOf(m_model.Key(row).Record()) != keep) continue;
    const QModelIndex shown = m_proxy.mapFromSource(m_model.index(row, 0));
    if (shown.isValid()) select = shown.row();
  }
  if (select < m_proxy.rowCount()) m_view->selectRow(select);
  UpdateButtons();
}

const ops::KeyListEntry* KeyManagerWindow::Selected() const {
  const QModelIndexList rows = m_view->selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  const QModelIndex source = m_proxy.mapToSource(rows.front());
  return source.isValid() ? &m_model.Key(source.row()) : nullptr;
}

void KeyManagerWindow::UpdateSummary() {
  const bool filtered = m_proxy.rowCount() != m_model.rowCount();
  const QString keys = filtered ? QStringLiteral("%1 of %2 key(s) shown").arg(m_proxy.rowCount()).arg(m_model.rowCount())
                                : QStringLiteral("%1 key(s)").arg(m_model.rowCount());
  m_summary->setText(QStringLiteral("%1, %2 with a private key").arg(keys).arg(m_withPrivate) + m_problems);
}

void KeyManagerWindow::UpdateButtons() {
  const ops::KeyListEntry* key = Selected();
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
  Reload();
}

void KeyManagerWindow::ImportFile() {
  platform::FileDialogRequest request;
  request.title = "Import public keys";
  request.filters = {{"Armored public keys (*.asc)", "*.asc"}, {"All files (*.*)", "*.*"}};
  request.mustExist = true;
  std::string path;
  if (!platform::Ui().OpenFile(nullptr, request, path) || path.empty()) return;
  ImportFrom(path);
}

void KeyManagerWindow::ImportFrom(const std::string& path) {
  ops::KeyRecords read;
  const ops::Outcome outcome = ops::ReadKeyFile(path, read);
  if (!outcome.Ok()) return Tell(outcome, "cannot read " + path);
  Offer(read, path);
}

void KeyManagerWindow::ImportClipboard() {
  ops::KeyRecords read;
  const ops::Outcome outcome = ops::ReadKeyText(QApplication::clipboard()->text().toStdString(), read);
  if (!outcome.Ok()) return Tell(outcome, "cannot read the clipboard");
  Offer(read, "The clipboard");
}

void KeyManagerWindow::ImportMail() {
  ops::KeyRecords read;
  const ops::Outcome outcome = ops::ReadKeyMail(kMailCapacity, read);
  if (!outcome.Ok()) return Tell(outcome, "cannot read the mail");
  if (read.records.empty()) return Inform("No public keys found in the mailbox");
  Offer(read, "The mailbox");
}

void KeyManagerWindow::Offer(const ops::KeyRecords& read, const std::string& source) {
  if (read.records.empty()) return Inform(source + " holds no armored public key");
  std::set<std::string> present;
  for (const ops::KeyListEntry& entry : m_model.Listing().keys)
    if (entry.publicKey) present.insert(IdOf(*entry.publicKey));
  std::vector<CAsymmKey*> chosen;
  unsigned already = 0;
  for (CAsymmKey* key : read.records) {
    // A key the ring holds is not asked about again, nor one the source repeats.
    if (!present.insert(IdOf(*key)).second) {
      ++already;
      continue;
    }
    // The fingerprint in two halves of eight groups, as it is read aloud.
    const std::string fingerprint = ops::KeyFingerprint(*key);
    const size_t half = fingerprint.size() / 2;
    const std::string question = "Add this public key to your key ring?\n\n" + KeyOwner(*key) +
                                 "\nKey ID: " + ops::KeyIdText(*key) + "\nFingerprint: " + fingerprint.substr(0, half) +
                                 "\n                      " + fingerprint.substr(half + 1) +
                                 "\n\nCompare the fingerprint with the one its owner reads to you before you add it.";
    if (platform::Ui().MessageBox(nullptr, question, qmmisc::szAppName, MB_YESNO | MB_ICONQUESTION) == IDYES)
      chosen.push_back(key);
  }
  ops::Outcome added;
  if (!chosen.empty()) added = ops::AddNewPublicKeys(chosen);
  Reload();
  if (!added.Ok()) return Tell(added, "cannot add the key");
  Inform("Imported " + std::to_string(added.done) + " key(s), skipped " + std::to_string(added.skipped + already) +
         " already present");
}

void KeyManagerWindow::ExportToFile() {
  const ops::KeyListEntry* key = Selected();
  if (!key || !key->publicKey) return;
  platform::FileDialogRequest request;
  request.title = "Export public key";
  request.initialPath = FileNameFor(*key->publicKey, ".asc");
  request.filters = {{"Armored public keys (*.asc)", "*.asc"}, {"All files (*.*)", "*.*"}};
  request.defaultExtension = "asc";
  request.confirmOverwrite = true;
  std::string path = request.initialPath;
  if (!platform::Ui().SaveAs(nullptr, request, path) || path.empty()) return;
  std::string armored;
  Tell(ops::ExportPublicKey(*key->publicKey, path, armored), "cannot write " + path);
}

void KeyManagerWindow::ExportToClipboard() {
  const ops::KeyListEntry* key = Selected();
  if (!key || !key->publicKey) return;
  std::string armored;
  const ops::Outcome outcome = ops::ExportPublicKey(*key->publicKey, "", armored);
  if (!outcome.Ok()) return Tell(outcome, "cannot export the key");
  QApplication::clipboard()->setText(QString::fromStdString(armored));
}

void KeyManagerWindow::Send() {
  const ops::KeyListEntry* key = Selected();
  if (!key || !key->publicKey) return;
  Tell(ops::SendPublicKey(static_cast<const CPublicKey&>(*key->publicKey)),
       "the mail program did not take the message");
}

void KeyManagerWindow::EncryptForKey() {
  const ops::KeyListEntry* key = Selected();
  if (!key || !key->publicKey) return;
  const std::string owner = KeyOwner(*key->publicKey);
  // The port chooses one file at a time: the files are asked for until
  // the user cancels, and the first cancel ends it all.
  std::vector<std::string> files;
  for (;;) {
    platform::FileDialogRequest request;
    request.title = files.empty() ? "Encrypt for " + owner + ": choose a file"
                                  : "Encrypt for " + owner + ": " + std::to_string(files.size()) +
                                        " file(s) chosen; choose another or cancel to go on";
    request.mustExist = true;
    std::string path;
    if (!platform::Ui().OpenFile(nullptr, request, path) || path.empty()) break;
    files.push_back(path);
  }
  if (files.empty()) return;
  platform::FileDialogRequest request;
  request.title = "Save the archive for " + owner;
  request.initialPath = files.front() + qmmisc::szQMArcExt;
  request.filters = {{"Quillmark archives (*.qma)", "*.qma"}};
  request.defaultExtension = qmmisc::szQMArcExt + 1;
  request.confirmOverwrite = true;
  std::string archive = request.initialPath;
  if (!platform::Ui().SaveAs(nullptr, request, archive) || archive.empty()) return;

  ops::PKArchiveCreateRequest create;
  create.archive = archive;
  create.files = files;
  create.recipient = static_cast<const CPublicKey*>(key->publicKey);
  ops::PKArchiveCreateOutcome outcome;
  {
    ProgressWindow progress(this, QStringLiteral("Encrypting for ") + QString::fromUtf8(owner.c_str()));
    create.progress = &progress;
    progress.Run([&] { outcome = ops::CreatePKArchive(create); });
  }
  // A failure while adding is shown; the files added before it still make the archive.
  if (outcome.adding) {
    outcome.adding->ReportError(MB_OK);
    outcome.adding.reset();
  }
  if (!outcome.Ok()) return Tell(outcome, "no archive was made");
  Inform("Made " + archive + " for " + owner + " " + ops::KeyIdText(*key->publicKey));
}

bool KeyManagerWindow::BackUp() {
  const ops::KeyListEntry* key = Selected();
  return key && key->privateKey && BackUp(*key->privateKey);
}

bool KeyManagerWindow::BackUp(const CAsymmKey& privateKey) {
  platform::FileDialogRequest request;
  request.title = "Back up private key";
  request.initialPath = FileNameFor(privateKey, std::string(" private key").append(qmmisc::szQMPrivKeyFileExt).c_str());
  request.filters = {{"Private key backups (*.qsk)", "*.qsk"}};
  request.defaultExtension = qmmisc::szQMPrivKeyFileExt + 1;
  request.confirmOverwrite = true;
  std::string path = request.initialPath;
  if (!platform::Ui().SaveAs(nullptr, request, path) || path.empty()) return false;
  // The file dialog asked before an existing file is replaced.
  const ops::Outcome outcome = ops::BackUpPrivateKey(privateKey, path, true);
  if (!outcome.Ok()) {
    Tell(outcome, "cannot write " + path);
    return false;
  }
  Inform("Wrote private key " + ops::KeyIdText(privateKey) + " to " + path + "; it stays protected by its password");
  return true;
}

void KeyManagerWindow::Restore() {
  platform::FileDialogRequest request;
  request.title = "Restore private keys";
  request.filters = {{"Private key backups (*.qsk)", "*.qsk"}, {"All files (*.*)", "*.*"}};
  request.mustExist = true;
  std::string path;
  if (!platform::Ui().OpenFile(nullptr, request, path) || path.empty()) return;
  const ops::Outcome outcome = ops::ImportPrivateKeys(path);
  Reload();
  if (!outcome.Ok()) return Tell(outcome, "cannot read " + path);
  Inform("Imported " + std::to_string(outcome.done) + " private key(s), skipped " + std::to_string(outcome.skipped) +
         " already present");
}

void KeyManagerWindow::DeleteSelected() {
  const ops::KeyListEntry* key = Selected();
  if (!key) return;
  const CAsymmKey& record = key->Record();
  const std::string id = ops::KeyIdText(record);
  constexpr unsigned kDestroy = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
  if (!key->privateKey) {
    const std::string question = "Delete the public key of " + KeyOwner(record) + "?\n\nKey ID: " + id +
                                 "\n\nFiles can no longer be encrypted for it until it is imported again.";
    if (platform::Ui().MessageBox(nullptr, question, qmmisc::szAppName, kDestroy) != IDYES) return;
  } else {
    // A private key cannot be made again: the user is asked twice, and a
    // backup is offered in between.
    std::string question = "Delete private key " + id + " " + (record.GetUserName() ? record.GetUserName() : "") +
                           "? Files encrypted to it can then no longer be decrypted";
    if (key->publicKey) question += "\n\nIts public key is deleted with it.";
    if (platform::Ui().MessageBox(nullptr, question, qmmisc::szAppName, kDestroy) != IDYES) return;
    const int backUp = platform::Ui().MessageBox(
        nullptr, "Back up the private key before it is deleted? The backup stays protected by its password.",
        qmmisc::szAppName, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (backUp == IDCANCEL || (backUp == IDYES && !BackUp(*key->privateKey))) return;
    if (platform::Ui().MessageBox(nullptr, "Delete private key " + id + " for good? This cannot be undone.",
                                  qmmisc::szAppName, kDestroy) != IDYES)
      return;
    const ops::Outcome deleted = ops::DeleteKey(pubkey::KeyRing::Private, *key->privateKey);
    if (!deleted.Ok()) {
      Reload();
      return Tell(deleted, "cannot delete the private key");
    }
  }
  ops::Outcome deleted;
  if (key->publicKey) deleted = ops::DeleteKey(pubkey::KeyRing::Public, *key->publicKey);
  Reload();
  Tell(deleted, "cannot delete the public key");
}

int RunKeyManager(const std::string& importPath) {
  KeyManagerWindow window;
  window.Reload();
  if (!importPath.empty()) QTimer::singleShot(0, &window, [&window, importPath] { window.ImportFrom(importPath); });
  window.exec();
  return 0;
}

}  // namespace qm::ui
