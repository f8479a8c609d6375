// The windows behind exports 10-12: a key or a passphrase exchanged with the
// caller through the key-information block. The library's shims reach these
// through the window bridge once an application runs.
#include <algorithm>
#include <cstring>

#include "crypto/sym_key.h"
#include "operations/configured_key.h"
#include "platform/rz_exception.h"
#include "qmprocs/qmprocs.h"
#include "ui/key_dialogs.h"

namespace {

constexpr size_t kSecretSize = sizeof(QMKeyInfo::secret);

// After OK: the chosen key's bytes and IV back to back, and its key ID.
void FillKeyBlock(QMKeyInfo* info, const qm::ops::ConfiguredKey& configured) {
  qm::platform::Secret secret;
  configured.TakePacked(secret);
  std::memset(info, 0, sizeof *info);
  const size_t length = std::min(secret.size(), kSecretSize);
  info->length = uint16_t(length);
  std::memcpy(info->secret, secret.data(), length);
  std::memcpy(info->keyId, configured.Key().GetKeyIDStr(), sizeof info->keyId);
}

}  // namespace

#define QMUI_EXPORT extern "C" __attribute__((visibility("default")))

QMUI_EXPORT int qmui_EnterKey(QMKeyInfo* info) {
  if (!info) return 0;
  qm::ops::ConfiguredKey configured;
  configured.FollowSettings();
  // A block that cannot hold a key of the cipher presets nothing.
  if (info->length != 0) configured.PresetPacked(info->keyId, info->secret, std::min<size_t>(info->length, kSecretSize));
  qm::ui::CDlgEncryptionKey dialog(nullptr, configured.Key());
  if (dialog.exec() != QDialog::Accepted) return 0;
  FillKeyBlock(info, configured);
  return 1;
}

QMUI_EXPORT int qmui_DecryptKeyPrompt(QMKeyInfo* info, const char* path) {
  if (!info || !path) return 0;
  qm::ops::ConfiguredKey configured;
  configured.FollowSettings();
  // The export has no guard, but a C host cannot catch what a throw would
  // carry across it: a file that cannot be read is told here and ends the
  // call as a Cancel would.
  try {
    configured.FollowFile(path);
  } catch (CException* failure) {
    failure->ReportError();
    failure->Delete();
    return 0;
  }
  qm::ui::CDlgDecryptKey dialog(nullptr, configured.Key(), path);
  if (dialog.exec() != QDialog::Accepted) return 0;
  FillKeyBlock(info, configured);
  return 1;
}

QMUI_EXPORT int qmui_EnterPassphrase(QMKeyInfo* info) {
  if (!info) return 0;
  qm::ops::ConfiguredKey configured;
  configured.FollowSettings();
  // The block may claim more than a passphrase field holds.
  if (info->length != 0) configured.PresetPassphrase(info->secret, std::min<size_t>(info->length, kSecretSize));
  qm::ui::CDlgNewPassphrase dialog(nullptr, configured.Key());
  if (dialog.exec() != QDialog::Accepted) return 0;
  const qm::platform::Secret& passphrase = dialog.Passphrase();
  if (passphrase.size() >= kSecretSize) return 0;  // the dialog refuses such a passphrase
  std::memset(info, 0, sizeof *info);
  info->length = uint16_t(passphrase.size());
  std::memcpy(info->secret, passphrase.data(), passphrase.size());
  return 1;
}
