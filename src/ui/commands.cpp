#include "ui/commands.h"

#include "operations/wipe_operation.h"
#include "qmprocs/qmprocs.h"
#include "ui/key_questions.h"
#include "ui/progress_window.h"
#include "ui/qt_ui_port.h"

namespace qm::ui {

ops::Outcome RunDecrypt(const std::vector<std::string>& paths, const ops::KeyQuestion& askKey) {
  ProgressWindow window(nullptr, "Decrypting...");
  ops::DecryptRequest request;
  request.paths = paths;
  request.askKey = askKey;
  request.removeIncomplete = true;
  request.progress = &window;
  request.view = &window;
  ops::Outcome outcome;
  window.Run([&] { outcome = ops::DecryptFiles(request); });
  return outcome;
}

ops::Outcome RunWipe(const std::vector<std::string>& paths) {
  ProgressWindow window(nullptr, "Wiping...");
  ops::WipeRequest request;
  request.paths = paths;
  request.progress = &window;
  request.view = &window;
  ops::Outcome outcome;
  window.Run([&] { outcome = ops::WipeFiles(request); });
  return outcome;
}

}  // namespace qm::ui

// Proc's commands 2 and 3 once the dispatcher has its list. A failure that
// was not shown yet is thrown to the dispatcher's guard, which reports it.
namespace {

void PassOn(qm::ops::Outcome outcome) {
  if (!outcome.reported) outcome.Rethrow();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void qmui_Decrypt(const CStringArray* paths) {
  PassOn(qm::ui::RunDecrypt(*paths, [](bool keyBased, const std::string& first, qm::ops::KeyMaterial& key) {
    return qm::ui::AskDecryptionKey(qm::ui::QuestionOwner(), keyBased, first, key);
  }));
}

extern "C" __attribute__((visibility("default"))) void qmui_Wipe(const CStringArray* paths) {
  PassOn(qm::ui::RunWipe(*paths));
}
