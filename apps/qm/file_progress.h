#pragma once
// The progress of `qm encrypt`, `qm decrypt` and `qm archive`: a bar on
// stderr when it is a terminal, with the current path in its line, and Ctrl-C,
// SIGTERM and SIGHUP turned into the library's cancel, so an interrupted run
// ends through its cancel path and leaves no partial output; a second one
// while it winds down removes the open temporaries and ends at once.
#include <cstdint>
#include <string>

#include "console/console_progress.h"
#include "progress/run_loop.h"
#include "progress/sink.h"

namespace qmcli {

// The signal that cancelled a run of this process, or 0: a cancelled run
// ends with the status a shell gives that signal (130 for Ctrl-C). A signal
// that no pump passed on to the work (it came once the work was over)
// cancelled nothing, and the run's own status stands.
int InterruptingSignal();

class FileProgress final : public qm::progress::Sink, public qm::progress::RunView {
 public:
  FileProgress();
  // Puts the previous signal handling back, unless a signal came (the run is
  // then winding down until the process ends), and ends the bar's line.
  ~FileProgress() override;
  FileProgress(const FileProgress&) = delete;
  FileProgress& operator=(const FileProgress&) = delete;

  void SetRange(uint64_t total) override;
  void Step(uint64_t amount) override;
  void ShowLabel(const std::string& text) override;
  // False once Ctrl-C was pressed or SIGTERM or SIGHUP came.
  bool Pump() override;

  // A file list's run: each file's path in the bar's line, and the bar at
  // its end once the file is done.
  void OnFile(const std::string& path, uint64_t size) override;
  void OnFileDone(unsigned done, unsigned total, const std::string& countText) override;
  // The run ended well: the bar shows 100 %.
  void Complete() { m_bar.Complete(); }

  qm::progress::Sink& Sink() { return *this; }
  qm::progress::RunView& View() { return *this; }

 private:
  qm::console::ConsoleProgressBar m_bar{2};
  qm::console::ConsoleLabel m_label{&m_bar};
};

}  // namespace qmcli
