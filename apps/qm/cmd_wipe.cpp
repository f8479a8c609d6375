// qm wipe: overwrite files with three patterns several times, blur their
// names and delete them, through the library's wipe engine.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands.h"
#include "operands.h"
#include "console/console_progress.h"
#include "operations/wipe_operation.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "platform/win_types.h"
#include "progress/sink.h"

using namespace qmcli;

namespace {

struct WipeOptions {
  // CLI::Range(1, 99) refuses 0 on the command line, so 0 here can only mean the option was left
  // out.
  unsigned passes = 0;  // 0: the configured "WIPE ITERATIONS"
  bool force = false;
  bool recursive = false;
  std::vector<std::string> paths;
};

// The bar of one file on its own line of stderr, between the file's
// announcement and its result on stdout.
class WipeBar final : public qm::progress::Sink {
 public:
  // On a terminal, a line feed is written to stderr first, so the bar starts on a fresh line below
  // the file's announcement.
  void SetRange(uint64_t total) override {
    m_range = total;
    if (m_onTerminal) std::fputs("\n", stderr);
    m_bar.SetRange(total);
  }
  void Step(uint64_t amount) override {
    m_bar.Step(amount);
    // ConsoleProgressBar caps its position at the range, so the step that reaches the end ends the
    // bar's line. With a range of 0, the first step finishes it at once.
    if (m_bar.Position() >= m_range) m_bar.Finish();
  }
  // Labels are dropped, and Pump always returns true.
  void ShowLabel(const std::string&) override {}
  bool Pump() override { return true; }

 private:
  // Checked once at construction, on the same descriptor 2 the bar draws on.
  bool m_onTerminal = ::isatty(2) == 1;
  uint64_t m_range = 0;
  qm::console::ConsoleProgressBar m_bar{2};
};

// A wipe question on the terminal; No is the default answer of a port
// that offers one. Without a terminal it is answered No.
bool Ask(const std::string& question) {
  // MB_DEFBUTTON2 makes No the default button. Any answer other than IDYES, including the port's
  // own safe answer, counts as No.
  const int answer = qm::platform::Ui().MessageBox(nullptr, question, std::string(qmmisc::szAppName) + " Wipe",
                                                   MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
  if (answer == IDYES) return true;
  // The hint appears only when standard input is not a terminal.
  if (::isatty(0) != 1) PrintHint("without a terminal to answer on, pass -f to wipe without asking");
  return false;
}

// A folder goes only with -r, and then whole, as rm takes one: it is
// refused before anything is wiped.
void RefuseFoldersWithoutRecursive(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // lstat does not follow links, so a symbolic link to a folder is not refused here. Paths that
    // lstat cannot read are also passed through.
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) continue;
    const std::string shown = qm::console::PrintableText(path);
    PrintError(shown + " is a folder; nothing was wiped");
    PrintHint("'qm wipe -r " + shown + "' wipes the folder with everything below it");
    // The first folder found stops the whole command before any file has been touched.
    throw ExitStatus(kExitFailure);
  }
}

void Wipe(const WipeOptions& options) {
  const std::vector<std::string> paths = ExpandPatterns(options.paths, "; nothing was wiped");
  if (!options.recursive) RefuseFoldersWithoutRecursive(paths);
  WipeBar bar;
  qm::ops::WipePlan plan;
  qm::ops::WipeRequest request;
  request.paths = paths;
  request.removeFolders = options.recursive;
  request.passes = options.passes;
  request.checkFirst = true;
  // With -f, files with hard links are accepted without asking and confirm stays unset. Without
  // -f, both questions go to Ask.
  if (options.force) {
    request.confirmLinked = [](const std::string&) { return true; };
  } else {
    request.confirmLinked = Ask;
    request.confirm = Ask;
  }
  request.progress = &bar;
  request.plan = &plan;
  qm::ops::Outcome outcome = qm::ops::WipeFiles(request);
  // After a failure, the files from the plan that were not reached are named before the error is
  // rethrown.
  if (outcome.status == qm::ops::Status::Failed) HintUnprocessed(plan.files, outcome.done);
  // Rethrow comes first, so a failure outranks a refusal or a cancel.
  outcome.Rethrow();
  if (outcome.status == qm::ops::Status::Refused) throw Failure(outcome.text);
  if (outcome.status == qm::ops::Status::Cancelled) throw Failure("nothing was wiped");
  // An empty leftOut list is the only way this function returns normally after a finished wipe.
  if (plan.leftOut.empty()) return;
  for (const qm::ops::WipeLeftOut& item : plan.leftOut)
    std::fprintf(stderr, "qm: skipped %s: %s\n", qm::console::PrintableText(item.path).c_str(), item.reason.c_str());
  // For example, with 3 items left out and 2 wiped, the message is "3 item(s) left as they were,
  // not wiped". With 0 wiped it is "nothing was wiped".
  throw Failure(outcome.done == 0 ? std::string("nothing was wiped")
                                  : std::to_string(plan.leftOut.size()) + " item(s) left as they were, not wiped");
}

}  // namespace

void AddWipeCommands(CLI::App& app) {
  // Held by the callback through a shared_ptr, so the parsed values are still there when the
  // command runs.
  auto options = std::make_shared<WipeOptions>();
  CLI::App* wipe = app.add_subcommand(
      "wipe", "Overwrite files several times, blur their names and delete them");
  wipe->footer(
      "A PATH that exists is wiped as itself, whatever its name holds. One that does not, with '*',\n"
      "'?' or '[' in its last part (quoted, so the shell leaves it alone), stands for the matching\n"
      "names of its folder. A folder, named or matched, is wiped only with -r, and then whole: every\n"
      "file below it, then the folder and its subfolders themselves; without -r it is refused and\n"
      "nothing is wiped.\n"
      "A symbolic link is deleted as a link: what it points at is never written. A file with other\n"
      "names (hard links) shares its data with them: it is wiped only after a yes or with -f.\n"
      "Everything left out is named, and the exit status is then 1. Without -f the wipe is confirmed\n"
      "on a terminal.");
  wipe->add_option("-n,--passes", options->passes,
                   "Passes of the three patterns (1-99); the \"WIPE ITERATIONS\" setting when left out")
      ->check(CLI::Range(1, 99));
  wipe->add_flag("-f,--force", options->force, "Wipe without asking, files with hard links included");
  wipe->add_flag("-r,--recursive", options->recursive,
                 "Wipe folders with everything below them, the folders themselves included");
  wipe->add_option("PATH", options->paths, "File, folder (with -r), or folder/pattern with '*', '?' or '['")->required();
  wipe->callback([options] { Wipe(*options); });
}
