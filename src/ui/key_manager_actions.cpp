// The key manager's actions that ask more than one question: importing,
// encrypting for a key, backing up, restoring and deleting.
#include "ui/key_manager.h"

#include <QApplication>
#include <QClipboard>
#include <set>

#include "frame/qm_exception.h"
#include "operations/pk_archive_ops.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "ui/progress_window.h"

namespace qm::ui {

namespace {

// The count handed to ops::ReadKeyMail on every mailbox import; what it limits is up to that call.
constexpr uint32_t kMailCapacity = 1024;

}  // namespace

// A cancelled dialog or an empty path ends quietly. A chosen file takes the same path as a file
// given on the command line, through ImportFrom.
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
  // A read failure ends here and nothing is offered. A file that reads but holds no keys is
  // reported by Offer instead.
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
  // Checked here so the mailbox gets its own wording; Offer would otherwise say the mailbox holds
  // no armored public key.
  if (read.records.empty()) return Inform("No public keys found in the mailbox");
  Offer(read, "The mailbox");
}

// The key IDs of every listed public key seed `present`, and each record is asked about only if
// its ID was not there yet. For example, if the source holds A, B, A and the ring holds B, only A
// is asked about, once, and `already` ends at 2.
void KeyManagerWindow::Offer(const ops::KeyRecords& read, const std::string& source) {
  if (read.records.empty()) return Inform(source + " holds no armored public key");
  std::set<std::string> present;
  for (const ops::KeyListEntry& entry : m_model.Listing().keys)
    if (entry.publicKey) present.insert(KeyIdBytes(*entry.publicKey));
  std::vector<CAsymmKey*> chosen;
  unsigned already = 0;
  for (CAsymmKey* key : read.records) {
    // A key the ring holds is not asked about again, nor one the source repeats.
    if (!present.insert(KeyIdBytes(*key)).second) {
      ++already;
      continue;
    }
    // The fingerprint in two halves of eight groups, as it is read aloud.
    const std::string fingerprint = ops::KeyFingerprint(*key);
    // substr(half + 1) drops the one character in the middle. With sixteen four-character groups
    // joined by single spaces (79 characters), half is 39, the first part is characters 0 to 38,
    // character 39 is the middle space, and the second part starts at 40.
    const size_t half = fingerprint.size() / 2;
    const std::string question = "Add this public key to your key ring?\n\n" + KeyOwner(*key) +
                                 "\nKey ID: " + ops::KeyIdText(*key) + "\nFingerprint: " + fingerprint.substr(0, half) +
                                 "\n                      " + fingerprint.substr(half + 1) +
                                 "\n\nCompare the fingerprint with the one its owner reads to you before you add it.";
    // Only an explicit Yes adds the key; No or closing the box passes over it.
    if (platform::Ui().MessageBox(nullptr, question, qmmisc::szAppName, MB_YESNO | MB_ICONQUESTION) == IDYES)
      chosen.push_back(key);
  }
  ops::Outcome added;
  // When the user took none, AddNewPublicKeys is not called, and the message below comes from a
  // default-constructed Outcome.
  if (!chosen.empty()) added = ops::AddNewPublicKeys(chosen);
  // Reload comes before any message, so the list already shows the new keys when the box opens.
  Reload();
  if (!added.Ok()) return Tell(added, "cannot add the key");
  // The skipped count adds the duplicates filtered here to those the ring operation skipped: 2
  // filtered plus 1 skipped reads "skipped 3".
  Inform("Imported " + std::to_string(added.done) + " key(s), skipped " + std::to_string(added.skipped + already) +
         " already present");
}

void KeyManagerWindow::EncryptForKey() {
  const ops::KeyListEntry* key = Selected();
  // This needs a selected row that has a public half; a row with only a private key does nothing.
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
  // The archive is offered next to the first chosen file. `+ 1` drops the first character of the
  // extension for defaultExtension.
  request.initialPath = files.front() + qmmisc::szQMArcExt;
  request.filters = {{"Quillmark archives (*.qma)", "*.qma"}};
  request.defaultExtension = qmmisc::szQMArcExt + 1;
  request.confirmOverwrite = true;
  std::string archive = request.initialPath;
  if (!platform::Ui().SaveAs(nullptr, request, archive) || archive.empty()) return;

  ops::PKArchiveCreateRequest create;
  create.archive = archive;
  create.files = files;
  // static_cast does no runtime check, so the entry's publicKey must really point to a CPublicKey.
  create.recipient = static_cast<const CPublicKey*>(key->publicKey);
  ops::PKArchiveCreateOutcome outcome;
  {
    // The progress window lives only in this block, so it is gone before any report is shown.
    // create.progress points to it and must not be used after the block.
    ProgressWindow progress(this, QStringLiteral("Encrypting for ") + QString::fromUtf8(owner.c_str()));
    create.progress = &progress;
    progress.Run([&] { outcome = ops::CreatePKArchive(create); });
  }
  // A failure while adding is shown; the files added before it still make the archive.
  if (outcome.adding) {
    // The adding failure is shown at once, then reset so that it goes no further with the outcome.
    outcome.adding->ReportError(MB_OK);
    outcome.adding.reset();
  }
  if (!outcome.Ok()) return Tell(outcome, "no archive was made");
  Inform("Made " + archive + " for " + owner + " " + ops::KeyIdText(*key->publicKey));
}

bool KeyManagerWindow::BackUp() {
  const ops::KeyListEntry* key = Selected();
  // This is false without a selection or without a private half, so the caller sees the same
  // result as a cancelled save.
  return key && key->privateKey && BackUp(*key->privateKey);
}

// It returns false on a cancelled dialog as well as on a failed write. DeleteSelected treats both
// as a reason not to delete.
bool KeyManagerWindow::BackUp(const CAsymmKey& privateKey) {
  platform::FileDialogRequest request;
  request.title = "Back up private key";
  // The suggested name comes from the key plus " private key" and the backup extension.
  request.initialPath = SuggestedFileName(privateKey, std::string(" private key").append(qmmisc::szQMPrivKeyFileExt).c_str());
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
  // Reload runs before the report, so any private keys the import added appear in the list even
  // when it then fails.
  const ops::Outcome outcome = ops::ImportPrivateKeys(path);
  Reload();
  if (!outcome.Ok()) return Tell(outcome, "cannot read " + path);
  Inform("Imported " + std::to_string(outcome.done) + " private key(s), skipped " + std::to_string(outcome.skipped) +
         " already present");
}

// A key with only a public half is removed after one question. A private key needs a warning, a
// Yes/No/Cancel backup offer and a final warning. The private ring is changed first, then the
// public ring if there is a public half.
void KeyManagerWindow::DeleteSelected() {
  const ops::KeyListEntry* key = Selected();
  if (!key) return;
  const CAsymmKey& record = key->Record();
  const std::string id = ops::KeyIdText(record);
  // MB_DEFBUTTON2 makes No the default button, so pressing Enter never deletes.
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
    // Cancel stops. Yes stops too when the backup was cancelled or failed. No goes on without a
    // backup.
    if (backUp == IDCANCEL || (backUp == IDYES && !BackUp(*key->privateKey))) return;
    if (platform::Ui().MessageBox(nullptr, "Delete private key " + id + " for good? This cannot be undone.",
                                  qmmisc::szAppName, kDestroy) != IDYES)
      return;
    // If the private delete fails, the public key is kept and the list is reloaded before the
    // report.
    const ops::Outcome deleted = ops::DeleteKey(pubkey::KeyRing::Private, *key->privateKey);
    if (!deleted.Ok()) {
      Reload();
      return Tell(deleted, "cannot delete the private key");
    }
  }
  ops::Outcome deleted;
  // A row with no public half keeps a default Outcome, and Tell is called with it all the same.
  if (key->publicKey) deleted = ops::DeleteKey(pubkey::KeyRing::Public, *key->publicKey);
  // `key` points into the model's listing and is not used after this Reload.
  Reload();
  Tell(deleted, "cannot delete the public key");
}

}  // namespace qm::ui
