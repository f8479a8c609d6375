#include "ui/key_questions.h"

#include "crypto/sym_key.h"
#include "operations/configured_key.h"
#include "platform/rz_exception.h"
#include "ui/key_dialogs.h"

namespace qm::ui {
namespace {

// The key object a dialog fills: the cipher of the file when it can be read,
// else the configured one, so the dialog shows the key geometry that fits.
void ConfigureFor(ops::ConfiguredKey& configured, const std::string& path) {
  configured.FollowSettings();
  if (path.empty()) return;
  try {
    configured.FollowFile(path);
  } catch (CException* failure) {
    failure->Delete();  // the decryption itself reports an unreadable file
  }
}

}  // namespace

bool AskDecryptionKey(QWidget* owner, bool keyBased, const std::string& firstPath, ops::KeyMaterial& key) {
  ops::ConfiguredKey configured;
  ConfigureFor(configured, firstPath);
  CSymKey& symKey = configured.Key();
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
  configured.TakeKeyBlock(key);
  return true;
}

HeldKey::HeldKey() : m_key(std::make_unique<ops::ConfiguredKey>()) {}

HeldKey::~HeldKey() = default;

bool HeldKey::Ask(QWidget* owner, bool keyBased, ops::KeyMaterial& key) {
  m_key->FollowSettings(keyBased);  // a key held for another cipher is dropped
  return keyBased ? AskKey(owner, key) : AskPassphrase(owner, key);
}

bool HeldKey::AskKey(QWidget* owner, ops::KeyMaterial& key) {
  CSymKey& symKey = m_key->Key();
  // A key the window was given (the session key) is shown as the one it
  // holds, so that OK keeps it rather than the empty fields.
  if (symKey.GetKeyLen() == 0) m_key->Preset(key);
  const CSymKey before = symKey;
  CDlgEncryptionKey dialog(owner, symKey);
  if (dialog.exec() != QDialog::Accepted) {
    // An OK whose save failed has set the key before the user gave up.
    symKey = before;
    return false;
  }
  m_key->TakeKeyBlock(key);
  return true;
}

bool HeldKey::AskPassphrase(QWidget* owner, ops::KeyMaterial& key) {
  CDlgNewPassphrase dialog(owner, m_key->Key());
  // The key object keeps 299 characters of a passphrase; the window holds
  // all of it.
  if (crypto::IsPassphrase(key.kind) && !key.bytes.empty()) dialog.ShowPassphrase(key.bytes);
  if (dialog.exec() != QDialog::Accepted) return false;
  key.kind = crypto::KeyKind::Passphrase;
  key.bytes.CopyFrom(dialog.Passphrase());
  return true;
}

bool AskPassphraseDialog(QWidget* owner, const std::string& prompt, bool confirm, platform::Secret& passphrase) {
  ops::ConfiguredKey configured;
  configured.FollowSettings();
  if (confirm) {
    CDlgNewPassphrase dialog(owner, configured.Key());
    if (dialog.exec() != QDialog::Accepted) return false;
    passphrase.CopyFrom(dialog.Passphrase());
    return true;
  }
  // The new-passphrase dialog has its own words; a plain question shows
  // what it is for.
  CDlgPassphrase dialog(owner, configured.Key());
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
