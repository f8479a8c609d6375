#include "ui/commands.h"

#include "operations/file_needs.h"
#include "operations/wipe_operation.h"
#include "platform/printable_text.h"
#include "ui/archive_window.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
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
  // A mistyped passphrase is asked for again rather than ending the run.
  request.askAgain = true;
  request.removeIncomplete = true;
  request.progress = &window;
  request.view = &window;
  ops::Outcome outcome;
  window.Run([&] { outcome = ops::DecryptFiles(request); });
  return outcome;
}

bool OpenedOtherwise(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  const ops::FileFacts first = ops::ExamineFile(paths.front());
  if (first.need == ops::FileNeed::PrivateKey) {
    RunArchiveWindow(paths.front());
    return true;
  }
  std::string refused;
  for (const std::string& path : paths) {
    const ops::FileFacts facts = ops::ExamineFile(path);
    if (ops::NothingOpens(facts) || facts.need == ops::FileNeed::PrivateKey) {
      // Appended, not added up: GCC 12 at -O3 takes a literal + a temporary
      // string for an overlapping copy and warns.
      if (!refused.empty()) refused += '\n';
      refused += ops::DescribeNeed(facts, platform::EscapedName(path));
    }
  }
  if (refused.empty()) return false;
  platform::Ui().MessageBox(nullptr, refused + "\n\nNothing was decrypted.", qmmisc::szAppName,
                            MB_OK | MB_ICONWARNING);
  return true;
}

namespace {

const std::string& WipeCaption() {
  static const std::string caption = std::string(qmmisc::szAppName) + " Wipe";
  return caption;
}

// A wipe destroys data for good, so No is the button Enter presses.
bool AskWipe(const std::string& question) {
  return platform::Ui().MessageBox(nullptr, question, WipeCaption(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) ==
         IDYES;
}

}  // namespace

ops::Outcome RunWipe(const std::vector<std::string>& paths) {
  ProgressWindow window(nullptr, "Wiping...");
  ops::WipePlan plan;
  ops::WipeRequest request;
  request.paths = paths;
  request.confirm = AskWipe;
  request.confirmLinked = AskWipe;
  request.progress = &window;
  request.view = &window;
  request.plan = &plan;
  ops::Outcome outcome;
  window.Run([&] { outcome = ops::WipeFiles(request); });
  if (outcome.status == ops::Status::Refused)
    platform::Ui().MessageBox(nullptr, outcome.text, WipeCaption(), MB_OK | MB_ICONERROR);
  else if (outcome.status != ops::Status::Cancelled && !plan.leftOut.empty())
    platform::Ui().MessageBox(nullptr,
                              "These items were left as they are, not wiped:\n\n" + ops::LeftOutLines(plan.leftOut),
                              WipeCaption(), MB_OK | MB_ICONWARNING);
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
  if (qm::ui::OpenedOtherwise(*paths)) return;
  PassOn(qm::ui::RunDecrypt(*paths, [](bool keyBased, const std::string& first, qm::ops::KeyMaterial& key) {
    return qm::ui::AskDecryptionKey(qm::ui::QuestionOwner(), keyBased, first, key);
  }));
}

// 1 when the user declined the wipe, else 0.
extern "C" __attribute__((visibility("default"))) int qmui_Wipe(const CStringArray* paths) {
  qm::ops::Outcome outcome = qm::ui::RunWipe(*paths);
  const bool declined = outcome.status == qm::ops::Status::Cancelled && !outcome.failure && !outcome.other;
  PassOn(std::move(outcome));
  return declined ? 1 : 0;
}
