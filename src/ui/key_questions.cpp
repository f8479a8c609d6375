#include "ui/key_questions.h"

#include <cstring>

#include "config/qm_registry.h"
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

HeldKey::HeldKey() : m_processor(std::make_unique<CCryptProcessor>()) {}

HeldKey::~HeldKey() = default;

bool HeldKey::Ask(QWidget* owner, bool keyBased, ops::KeyMaterial& key) {
  FollowSettings(keyBased);
  return keyBased ? AskKey(owner, key) : AskPassphrase(owner, key);
}

void HeldKey::FollowSettings(bool keyBased) {
  if (m_processor->AlgMode() == CQMRegistry().GetMode()) return;
  m_processor->LoadSettings();
  // Key bytes fit the cipher they were made for only; a passphrase makes a
  // key for whichever cipher it is given to.
  if (keyBased) m_processor->Key().Reset();
}

bool HeldKey::AskKey(QWidget* owner, ops::KeyMaterial& key) {
  CSymKey& symKey = m_processor->Key();
  // A key the window was given (the session key) is shown as the one it
  // holds, so that OK keeps it rather than the empty fields.
  if (symKey.GetKeyLen() == 0 && crypto::IsKeyBlock(key.kind) && !key.bytes.empty())
    symKey.SetKeyInfo(key.bytes.data(), uint8_t(key.kind));
  const CSymKey before = symKey;
  CDlgEncryptionKey dialog(owner, symKey);
  if (dialog.exec() != QDialog::Accepted) {
    // An OK whose save failed has set the key before the user gave up.
    symKey = before;
    return false;
  }
  TakeKeyBlock(*m_processor, key);
  return true;
}

bool HeldKey::AskPassphrase(QWidget* owner, ops::KeyMaterial& key) {
  CDlgNewPassphrase dialog(owner, m_processor->Key());
  // The key object keeps 299 characters of a passphrase; the window holds
  // all of it.
  if (crypto::IsPassphrase(key.kind) && !key.bytes.empty()) dialog.ShowPassphrase(key.bytes);
  if (dialog.exec() != QDialog::Accepted) return false;
  key.kind = crypto::KeyKind::Passphrase;
  key.bytes.CopyFrom(dialog.Passphrase());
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
