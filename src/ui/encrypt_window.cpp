// Proc's commands 0 and 1: the Encrypt dialog over the selection.
#include "config/qm_registry.h"
#include "qmprocs/qmprocs.h"
#include "quick/session_key.h"
#include "ui/encrypt_dialog.h"
#include "ui/encrypt_window.h"

namespace qm::ui {

bool UsesSessionKey(int keyMode, unsigned char session) {
  return (session == 1 && keyMode == CDlgEncrypt::kKeyMaterial) ||
         (session == 2 && keyMode == CDlgEncrypt::kPassphrase);
}

int RunEncrypt(const std::vector<std::string>& paths, int keyMode) {
  CDlgEncrypt dialog(nullptr, paths, keyMode);
  if (UsesSessionKey(keyMode, CQMRegistry().GetSession())) {
    quick::SecretKind kind = quick::SecretKind::None;
    // The manager holds what "SESSION" said; a block of the other kind is
    // not taken, and the dialog asks as it would without one.
    const quick::SecretKind wanted =
        keyMode == CDlgEncrypt::kKeyMaterial ? quick::SecretKind::Key : quick::SecretKind::Passphrase;
    if (quick::LoadSessionKey(dialog.Key(), &kind) && kind == wanted) dialog.KeyGiven();
  }
  return dialog.exec();
}

}  // namespace qm::ui

// `command` is the key mode: 0 passphrase, 1 key material.
extern "C" __attribute__((visibility("default"))) void qmui_Encrypt(const CStringArray* paths, int command) {
  qm::ui::RunEncrypt(paths ? *paths : CStringArray(), command);
}
