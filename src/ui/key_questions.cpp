#include "ui/key_questions.h"

#include <cstring>

#include "crypto/key_kind.h"
#include "engine/files/crypt_processor.h"
#include "engine/format/entry_probes.h"
#include "platform/rz_exception.h"
#include "ui/key_dialogs.h"

namespace qm::ui {
namespace {

// The key object a dialog fills: the cipher of the file when it can be read,
// else the configured one, so the dialog shows the key geometry that fits.
void ConfigureFor(CCryptProcessor& processor, const std::string& path) {
  processor.LoadSettings();
  if (path.empty()) return;
  try {
    processor.SetAlgMode(engine::ReadAlgModeOfFile(path));
  } catch (CException* failure) {
    failure->Delete();  // the decryption itself reports an unreadable file
  }
}

// The key a dialog left in the processor's key object, as a key block.
// A key block always carries the cipher's longest key: a shorter key typed
// in the dialog is followed by zero bytes up to that length.
void TakeKeyBlock(CCryptProcessor& processor, ops::KeyMaterial& key) {
  CSymKey& symKey = processor.Key();
  const unsigned maxLength = processor.Cipher().MaxKeyLength();
  const unsigned blockSize = processor.Cipher().BlockSize();
  platform::Secret block;
  block.Resize(CSymKey::kKeyIdSize + maxLength + blockSize);
  std::memset(block.data(), 0, block.size());
  std::memcpy(block.data(), symKey.GetKeyIDStr(), CSymKey::kKeyIdSize);
  std::memcpy(block.data() + CSymKey::kKeyIdSize, symKey.GetKey(), std::min(symKey.GetKeyLen(), maxLength));
  std::memcpy(block.data() + CSymKey::kKeyIdSize + maxLength, symKey.GetIV(), blockSize);
  key.kind = crypto::KeyKind::KeyBlock;
  key.bytes.CopyFrom(block);
}

}  // namespace

bool AskDecryptionKey(QWidget* owner, bool keyBased, const std::string& firstPath, ops::KeyMaterial& key) {
  CCryptProcessor processor;
  ConfigureFor(processor, firstPath);
  CSymKey& symKey = processor.Key();
  if (!keyBased) {
    CDlgPassphrase dialog(owner, symKey);
    dialog.SetPrompt("Passphrase for " + firstPath);
    if (dialog.exec() != QDialog::Accepted) return false;
    key.kind = crypto::KeyKind::Passphrase;
    key.bytes.CopyFrom(dialog.Passphrase());
    return true;
  }
  CDlgDecryptKey dialog(owner, symKey, firstPath);
  if (dialog.exec() != QDialog::Accepted) return false;
  TakeKeyBlock(processor, key);
  return true;
}

bool AskEncryptionKey(QWidget* owner, ops::KeyMaterial& key) {
  CCryptProcessor processor;
  processor.LoadSettings();
  CDlgEncryptionKey dialog(owner, processor.Key());
  if (dialog.exec() != QDialog::Accepted) return false;
  TakeKeyBlock(processor, key);
  return true;
}

bool AskPassphraseDialog(QWidget* owner, const std::string& prompt, bool confirm, platform::Secret& passphrase) {
  CCryptProcessor processor;
  processor.LoadSettings();
  if (confirm) {
    CDlgNewPassphrase dialog(owner, processor.Key());
    if (dialog.exec() != QDialog::Accepted) return false;
    passphrase.CopyFrom(dialog.Passphrase());
    return true;
  }
  // The new-passphrase dialog has its own words; a plain question shows
  // what it is for.
  CDlgPassphrase dialog(owner, processor.Key());
  dialog.SetPrompt(prompt);
  if (dialog.exec() != QDialog::Accepted) return false;
  passphrase.CopyFrom(dialog.Passphrase());
  return true;
}

ops::PKArchiveQuestions PKArchiveDialogs(QWidget* owner) {
  ops::PKArchiveQuestions questions;
  questions.askPassword = [owner](const std::string& recipient, platform::Secret& password) {
    CDlgDPKPassword dialog(recipient, owner);
    if (dialog.exec() != QDialog::Accepted) return false;
    password.CopyFrom(dialog.Password());
    return true;
  };
  questions.askOutputs = [owner](std::string& keyPath, std::string& archivePath) {
    CDlgDPKFiles dialog(std::string(), owner);
    dialog.SetNames(keyPath, archivePath);
    if (dialog.exec() != QDialog::Accepted) return false;
    keyPath = dialog.KeyPath();
    archivePath = dialog.ArchivePath();
    return true;
  };
  return questions;
}

}  // namespace qm::ui
