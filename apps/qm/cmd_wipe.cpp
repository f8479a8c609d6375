// qm wipe: overwrite files with three patterns several times, blur their
// names and delete them, through the library's wipe engine.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands.h"
#include "console/console_progress.h"
#include "operations/wipe_operation.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "platform/win_types.h"
#include "progress/sink.h"
#include "wipe/wipe_disk.h"

using namespace qmcli;

namespace {

struct WipeOptions {
  unsigned passes = 0;  // 0: the configured "WIPE ITERATIONS"
  bool force = false;
  std::vector<std::string> paths;
};

// The bar of one file on its own line of stderr, between the file's
// announcement and its result on stdout.
class WipeBar final : public qm::progress::Sink {
 public:
  void SetRange(uint64_t total) override {
    m_range = total;
    if (m_onTerminal) std::fputs("\n", stderr);
    m_bar.SetRange(total);
  }
  void Step(uint64_t amount) override {
    m_bar.Step(amount);
    if (m_bar.Position() >= m_range) m_bar.Finish();
  }
  void ShowLabel(const std::string&) override {}
  bool Pump() override { return true; }

 private:
  bool m_onTerminal = ::isatty(2) == 1;
  uint64_t m_range = 0;
  qm::console::ConsoleProgressBar m_bar{2};
};

bool Confirm(size_t count) {
  const std::string question = "Are you sure you want to wipe " + std::to_string(count) + " file(s)?";
  const int answer = qm::platform::Ui().MessageBox(nullptr, question, std::string(qmmisc::szAppName) + " Wipe",
                                                   MB_YESNO | MB_ICONWARNING);
  if (answer == IDYES) return true;
  if (::isatty(0) != 1) PrintHint("without a terminal to answer on, pass -f to wipe without asking");
  return false;
}

// A path that would wipe nothing is refused before anything is wiped: a
// folder (never entered), a pattern that matches no file, anything that is
// neither a file nor a link.
void RefusePathsThatWipeNothing(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::vector<qm::wipe::WipeEntry> entries = qm::wipe::SystemDisk().Find(path);
    bool wipes = false;
    for (const qm::wipe::WipeEntry& entry : entries) wipes = wipes || entry.isRegular || entry.isLink;
    if (wipes || (entries.empty() && !qm::wipe::HasWildcard(path))) continue;  // the library names a missing one
    const bool pattern = qm::wipe::HasWildcard(path) && entries.size() != 1;
    const bool folder = !pattern && entries.size() == 1 && entries.front().isFolder;
    PrintError(folder ? path + " is a folder, and folders are never entered; nothing was wiped"
               : pattern ? "no file matches " + path + "; nothing was wiped"
                                 : path + " is neither a file nor a link; nothing was wiped");
    if (folder) PrintHint("name its files, or a pattern such as '" + path + "/*'");
    throw ExitStatus(kExitFailure);
  }
}

void Wipe(const WipeOptions& options) {
  RefusePathsThatWipeNothing(options.paths);
  WipeBar bar;
  qm::ops::WipeRequest request;
  request.paths = options.paths;
  request.passes = options.passes;
  request.checkFirst = true;
  if (!options.force) request.confirm = Confirm;
  request.progress = &bar;
  qm::ops::Outcome outcome = qm::ops::WipeFiles(request);
  if (outcome.status == qm::ops::Status::Failed) HintUnprocessed(options.paths, outcome.done);
  outcome.Rethrow();
  if (outcome.status == qm::ops::Status::Refused) throw Failure(outcome.text);
  if (outcome.status == qm::ops::Status::Cancelled) throw Failure("nothing was wiped");
}

}  // namespace

void AddWipeCommands(CLI::App& app) {
  auto options = std::make_shared<WipeOptions>();
  CLI::App* wipe = app.add_subcommand(
      "wipe", "Overwrite files several times, blur their names and delete them");
  wipe->footer(
      "A PATH that exists is wiped as itself, whatever its name holds. One that does not, with '*'\n"
      "or '?' in its last part (quoted, so the shell leaves it alone), wipes the matching files of its\n"
      "folder; folders are never entered. A symbolic link is deleted as a link: what it points at is\n"
      "never written. Without -f the wipe is confirmed on a terminal.");
  wipe->add_option("-n,--passes", options->passes,
                   "Passes of the three patterns (1-99); the \"WIPE ITERATIONS\" setting when left out")
      ->check(CLI::Range(1, 99));
  wipe->add_flag("-f,--force", options->force, "Wipe without asking");
  wipe->add_option("PATH", options->paths, "File, or folder/pattern with '*' or '?'")->required();
  wipe->callback([options] { Wipe(*options); });
}
