#pragma once
// The user-interface port of the command line. Questions are asked only on a
// terminal; without one every question takes its safe answer and its text
// still goes to stderr, so scripts never hang on a prompt.
#include <string>

#include "console/console_progress.h"
#include "platform/notices.h"
#include "platform/ui_port.h"

namespace qm::console {

using qm::platform::FileDialogRequest;
using qm::platform::Secret;

// Messages name the files a run works on. Where those are private stand-ins
// that go with the run (a spool of standard input, a folder an output is
// made in), the user's own name for them is said instead: `path` exactly,
// or with `below` anything from the folder `path` to the end of its line.
// A sentence that an incomplete output was kept there says it was removed.
void ShowPathAs(const std::string& path, const std::string& shown, bool below = false);
std::string WithShownPaths(std::string text);

// ": Permission denied" and the like for a helper code 1-9 (a file that could
// not be opened, made, read or written), as the system gave it, or "". The
// library's text names the file but not why. Causes that a probe before the
// failure may have left behind (a missing file, an existing one) are not
// trusted.
std::string SystemCause(int code, int systemError);
// `cause` at the end of the first line of `text`, which names the file.
std::string WithCause(const std::string& text, const std::string& cause);

// A message box as one of qm's own lines: "qm: " before the text, the
// caption left out when it only names the product, and "error: " or
// "warning: " for a box that only tells, as its icon says.
std::string MessageLine(const std::string& text, const std::string& caption, unsigned flags);

// The library's notices on the standard streams, as a program without a port
// of its own gets them, with the names they hold made printable: a wipe's
// account names every file it wipes.
class ConsoleNotices final : public qm::platform::NoticePort {
 public:
  void Output(std::string_view text) override;
  void Flush() override;
  void Warning(std::string_view text) override;
};

class ConsoleUi : public qm::platform::UiPort {
 public:
  // A port built with `interactive` false never asks, even on a terminal.
  explicit ConsoleUi(bool interactive = true) : m_interactive(interactive) {}

  // Prints the MessageLine to stderr; asks for the answer when stdin and
  // stderr are terminals.
  int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                 unsigned flags) override;
  // The same, with the system's cause after the file's name.
  int ReportFileFailure(HWND owner, const std::string& text, const std::string& caption, unsigned flags, int code,
                        int systemError) override;
  int ReportFailure(HWND owner, const std::string& text, const std::string& caption, unsigned flags,
                    const std::string& cause) override;
  bool SaveAs(HWND owner, const FileDialogRequest& request, std::string& path) override;
  bool OpenFile(HWND owner, const FileDialogRequest& request, std::string& path) override;
  bool BrowseFolder(HWND owner, const std::string& title, std::string& folder) override;
  // Reads from /dev/tty without echo; with `confirm` asks twice and tries
  // again on a mismatch, at most three times.
  bool AskPassphrase(const std::string& prompt, bool confirm, Secret& passphrase) override;
  void ShowHelp(const std::string& page) override;

 private:
  bool CanAsk() const;
  int AskChoice(unsigned flags) const;
  // Reads a path; an empty line takes `initial`. False at end of input.
  bool AskPath(const std::string& title, const std::string& initial, std::string& answer) const;

  bool m_interactive;
};

}  // namespace qm::console
