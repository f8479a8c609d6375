// Exports 10-13: the key and passphrase dialogs and the key generation wizard. Their windows live in the
// windows' library, loaded on the first call; without a display each
// returns 0 after one line on standard error. They run without a guard.
#include "exports/window_bridge.h"
#include "platform/win_types.h"
#include "qmprocs/qmprocs.h"

namespace {

template <typename Function>
Function Window(const char* name) {
  if (!qm::exports::WindowsAvailable()) return nullptr;
  return reinterpret_cast<Function>(qm::exports::WindowSymbol(name));
}

}  // namespace

extern "C" int QMEnterKey(QMKeyInfo* info) {
  auto show = Window<int (*)(QMKeyInfo*)>("qmui_EnterKey");
  return show ? show(info) : 0;
}

extern "C" int QMDecryptKeyPrompt(QMKeyInfo* info, const char* encryptedFile) {
  auto show = Window<int (*)(QMKeyInfo*, const char*)>("qmui_DecryptKeyPrompt");
  return show ? show(info, encryptedFile) : 0;
}

extern "C" int QMEnterPassphrase(QMKeyInfo* info) {
  auto show = Window<int (*)(QMKeyInfo*)>("qmui_EnterPassphrase");
  return show ? show(info) : 0;
}

// A modal result as the framework gives it, so a host that tests for Cancel
// (2) does not take a cancelled wizard for a finished one.
extern "C" int QMKeyWizard(void) {
  auto run = Window<int (*)()>("qmui_KeyWizard");
  if (!run) return 0;
  return run() == 1 ? IDOK : IDCANCEL;
}
