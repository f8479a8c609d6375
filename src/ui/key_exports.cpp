// The windows behind exports 10-12: a key or a passphrase exchanged with the
// caller through the key-information block. The library's shims reach these
// through the window bridge once an application runs.
#include <cstring>

#include "crypto/sym_key.h"
#include "engine/files/crypt_processor.h"
#include "engine/format/entry_probes.h"
#include "platform/rz_exception.h"
#include "qmprocs/qmprocs.h"
#include "ui/key_dialogs.h"

namespace {

constexpr size_t kSecretSize = sizeof(QMKeyInfo::secret);

// After OK: the chosen key's bytes and IV back to back, and its key ID.
void FillKeyBlock(QMKeyInfo* info, const CSymKey& key, unsigned blockSize) {
  std::memset(info, 0, sizeof *info);
  const unsigned length = key.GetKeyLen();
  info->length = uint16_t(length + blockSize);
  std::memcpy(info->secret, key.GetKey(), length);
  std::memcpy(info->secret + length, key.GetIV(), blockSize);
  std::memcpy(info->keyId, key.GetKeyIDStr(), sizeof info->keyId);
}

}  // namespace

#define QMUI_EXPORT extern "C" __attribute__((visibility("default")))

QMUI_EXPORT int qmui_EnterKey(QMKeyInfo* info) {
  if (!info) return 0;
  CCryptProcessor processor;
  processor.LoadSettings();
  if (info->length != 0) processor.Key().SetKeyInfo(info->keyId, info->secret, nullptr, -1);
  qm::ui::CDlgEncryptionKey dialog(nullptr, processor.Key());
  if (dialog.exec() != QDialog::Accepted) return 0;
  FillKeyBlock(info, processor.Key(), processor.Cipher().BlockSize());
  return 1;
}

QMUI_EXPORT int qmui_DecryptKeyPrompt(QMKeyInfo* info, const char* path) {
  if (!info || !path) return 0;
  CCryptProcessor processor;
  processor.LoadSettings();
  // The export has no guard, but a C host cannot catch what a throw would
  // carry across it: a file that cannot be read is told here and ends the
  // call as a Cancel would.
  try {
    processor.SetAlgMode(qm::engine::ReadAlgModeOfFile(path));
  } catch (CException* failure) {
    failure->ReportError();
    failure->Delete();
    return 0;
  }
  qm::ui::CDlgDecryptKey dialog(nullptr, processor.Key(), path);
  if (dialog.exec() != QDialog::Accepted) return 0;
  FillKeyBlock(info, processor.Key(), processor.Cipher().BlockSize());
  return 1;
}

QMUI_EXPORT int qmui_EnterPassphrase(QMKeyInfo* info) {
  if (!info) return 0;
  CCryptProcessor processor;
  processor.LoadSettings();
  if (info->length != 0) {
    // The block may claim more than a passphrase field holds; the rest of
    // the 300 bytes stays zero, so the text always ends.
    char previous[CSymKey::kPasswordSize] = {};
    std::memcpy(previous, info->secret, std::min<size_t>(info->length, sizeof previous - 1));
    processor.Key().GenerateKeyFromPassword(previous, 0);
    std::memset(previous, 0, sizeof previous);
  }
  qm::ui::CDlgNewPassphrase dialog(nullptr, processor.Key());
  if (dialog.exec() != QDialog::Accepted) return 0;
  const qm::platform::Secret& passphrase = dialog.Passphrase();
  if (passphrase.size() >= kSecretSize) return 0;  // the dialog refuses such a passphrase
  std::memset(info, 0, sizeof *info);
  info->length = uint16_t(passphrase.size());
  std::memcpy(info->secret, passphrase.data(), passphrase.size());
  return 1;
}
