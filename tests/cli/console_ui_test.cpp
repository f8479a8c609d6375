// The command-line port, run in child processes: once with no terminal at
// all, and once on a pseudo-terminal that the test types into.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "console/console_ui.h"
#include "support/test_env.h"

using namespace qm::platform;
using namespace qm::console;

namespace {

// Holds the exit status and the captured stderr of a child run by WithoutTerminal.
struct ChildResult {
  int status;
  std::string output;  // what the child wrote to stderr
};

// Waits for the child and returns its exit status. It returns -1 when the child did not exit
// normally, as when a signal ended it.
int ExitCode(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` without a controlling terminal, stdin from /dev/null and
// stderr into a pipe.
template <typename Body>
ChildResult WithoutTerminal(Body body) {
  int out[2];
  // If the pipe cannot be made, the result is status -1 with no output, so the caller's checks
  // fail.
  if (::pipe(out) != 0) return {-1, {}};
  const pid_t pid = ::fork();
  // In the child, setsid drops the controlling terminal, so the code under test cannot reach one.
  // stdin then reads /dev/null and stderr goes into the pipe.
  if (pid == 0) {
    ::setsid();
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    ::dup2(out[1], 2);
    ::close(out[0]);
    // The body's return value becomes the exit status, which is how each test gets the UI's answer
    // back. _exit skips atexit handlers and stream destructors, so cerr is flushed by hand first.
    const int code = body();
    std::cerr.flush();
    ::_exit(code);
  }
  ::close(out[1]);
  // The parent closed its write end just above, so once the child exits, read returns 0 and the
  // loop below ends.
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  // The child is reaped only after all its output has been read, so a child that fills the pipe is
  // never left waiting on a parent that is waiting for it.
  return {ExitCode(pid), text};
}

// A child whose stdin, stderr and controlling terminal are a pseudo-terminal.
class TerminalChild {
 public:
  // Makes a pseudo-terminal and forks. The child becomes a session leader, takes the slave as its
  // controlling terminal (TIOCSCTTY) and uses it as stdin and stderr; stdout is left as it was. If
  // openpty fails, the constructor returns without forking.
  template <typename Body>
  explicit TerminalChild(Body body) {
    int slave = -1;
    if (::openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 2);
      ::close(m_master);
      // As in WithoutTerminal, the body's return value becomes the exit status, and cerr is
      // flushed because _exit skips stream cleanup.
      const int code = body();
      std::cerr.flush();
      ::_exit(code);
    }
    ::close(slave);
  }
  // Only the master is closed. The parent closed its slave copy in the constructor, so once the
  // child exits, reads on the master fail and Expect stops waiting.
  ~TerminalChild() {
    if (m_master >= 0) ::close(m_master);
  }

  // Reads until `text` shows after what earlier calls found; 5 s at most.
  bool Expect(const std::string& text) {
    // The search starts at m_seen, so a prompt that repeats is matched once per call, in order,
    // and each match moves m_seen past it. Otherwise it waits up to 5 s for more output; a
    // timeout, the end of output or a read error returns false.
    for (;;) {
      const size_t at = m_output.find(text, m_seen);
      if (at != std::string::npos) {
        m_seen = at + text.size();
        return true;
      }
      struct pollfd wait = {m_master, POLLIN, 0};
      char buffer[256];
      if (::poll(&wait, 1, 5000) <= 0) return false;
      const ssize_t n = ::read(m_master, buffer, sizeof buffer);
      if (n <= 0) return false;
      m_output.append(buffer, n);
    }
  }
  // Writes to the master as if the text were typed. The terminal passes it to the child's stdin
  // line by line, and the result of write is discarded.
  void Type(const std::string& line) { (void)!::write(m_master, line.data(), line.size()); }
  int Wait() {
    // Asks for text the child never prints, so Expect reads until the child closes the terminal or
    // 5 s pass with nothing new. All the output is then in m_output before the child is reaped.
    Expect("\x01never");  // drain the rest of the output
    return ExitCode(m_pid);
  }
  const std::string& Output() const { return m_output; }
  int Master() const { return m_master; }

 private:
  int m_master = -1;
  pid_t m_pid = -1;
  std::string m_output;
  // Offset in m_output just past the last text Expect found.
  size_t m_seen = 0;
};

// With no terminal, an interactive and a non-interactive ConsoleUi must both answer without
// asking: OK, Cancel where it is offered, and No otherwise. The error icon adds "error: " after
// the prefix; the warning icon adds nothing.
TEST(ConsoleUi, WithoutTerminalEveryQuestionTakesItsSafeAnswer) {
  struct Case {
    unsigned flags;
    int answer;
    const char* output;
  } cases[] = {{MB_OK | MB_ICONERROR, IDOK, "qm: error: Replace the file?\n"},
               {MB_OKCANCEL, IDCANCEL, "qm: Replace the file?\n"},
               {MB_YESNO | MB_ICONWARNING, IDNO, "qm: Replace the file?\n"},
               {MB_YESNOCANCEL, IDCANCEL, "qm: Replace the file?\n"}};
  for (const Case& c : cases) {
    for (bool interactive : {true, false}) {
      const ChildResult result = WithoutTerminal([&] {
        ConsoleUi ui(interactive);
        return ui.MessageBox(nullptr, "Replace the file?", "Quillmark", c.flags);
      });
      EXPECT_EQ(result.status, c.answer) << c.flags;
      EXPECT_EQ(result.output, c.output);
    }
  }
}

// Without a terminal each of the four calls must return false and leave its argument as it was.
// The child returns 1 if any call succeeded or changed a value, and it may write nothing to
// stderr.
TEST(ConsoleUi, WithoutTerminalDialogsAndPassphrasesAreCancelled) {
  const ChildResult result = WithoutTerminal([] {
    ConsoleUi ui;
    std::string path = "start", folder = "f";
    Secret secret("unchanged", 9);
    const bool any = ui.SaveAs(nullptr, {}, path) || ui.OpenFile(nullptr, {}, path) ||
                     ui.BrowseFolder(nullptr, "t", folder) || ui.AskPassphrase("Passphrase: ", true, secret);
    return any || path != "start" || folder != "f" || !(secret == Secret("unchanged", 9)) ? 1 : 0;
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
}

TEST(ConsoleUi, ControlCharactersNeverReachTheTerminal) {
  const ChildResult result = WithoutTerminal([] {
    // The escape and bell bytes must be printed as the text \x1b and \x07, so the terminal title
    // sequence is never acted on. The carriage return and the newline pass through unchanged.
    ConsoleUi(false).MessageBox(nullptr, "File: a\x1b]0;evil\x07.txt\r\nnext line", "Quillmark", MB_OK);
    return 0;
  });
  EXPECT_EQ(result.output, "qm: File: a\\x1b]0;evil\\x07.txt\r\nnext line\n");
}

// A private stand-in (a spool, the folder an output is made in) is never
// what the user is told about: the messages name the user's own file, and
// an incomplete output in a folder that goes with the run is not "kept".
TEST(ConsoleUi, MessagesNameTheUsersFileForPrivateStandIns) {
  // The first call maps one private path to a name to show. The second maps a folder to the user's
  // file, with the third argument set. From the cases below, any path inside that folder is shown
  // as /out/report.pdf, and "kept as" becomes "was removed".
  ShowPathAs("/tmp/qm-pipe-A/stdin.qmp", "standard input");
  ShowPathAs("/out/qm-pipe-B", "/out/report.pdf", true);
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Cannot open file: /tmp/qm-pipe-A/stdin.qmp", "Cannot open file: standard input"},
      {"Cannot read or write file: /out/qm-pipe-B/report.pdf\nNo space left on device. The incomplete output "
       "was kept as /out/qm-pipe-B/report.pdf.",
       "Cannot read or write file: /out/report.pdf\nNo space left on device. The incomplete output was removed."},
      {"Cannot create or access: /out/qm-pipe-B/a b.txt", "Cannot create or access: /out/report.pdf"},
      {"Cannot open file: /out/qm-pipe-Bx/a", "Cannot open file: /out/qm-pipe-Bx/a"},
      {"The incomplete output was kept as /home/u/big.bin.", "The incomplete output was kept as /home/u/big.bin."},
  };
  // "/out/qm-pipe-Bx" is not inside "/out/qm-pipe-B", so only whole path components match. A "kept
  // as" for an unmapped path is left as written.
  for (const auto& c : cases) EXPECT_EQ(WithShownPaths(c.text), c.shown) << c.text;
}

// An answer that is not recognised brings the prompt back. The answer is trimmed and matched in
// any case, so " No " gives IDNO, which the child returns as its status.
TEST(ConsoleUi, OnTerminalAsksUntilAnswered) {
  TerminalChild child([] {
    ConsoleUi ui;
    return ui.MessageBox(nullptr, "Replace?", "Quillmark", MB_YESNOCANCEL);
  });
  ASSERT_TRUE(child.Expect("qm: Replace?"));
  ASSERT_TRUE(child.Expect("[y]es/[n]o/[c]ancel? "));
  child.Type("maybe\n");
  ASSERT_TRUE(child.Expect("[y]es/[n]o/[c]ancel? "));
  child.Type(" No \n");
  EXPECT_EQ(child.Wait(), IDNO);
}

// Even on a terminal, a non-interactive UI prints the message but no choice prompt, and takes No.
TEST(ConsoleUi, NonInteractivePortNeverAsksEvenOnTerminal) {
  TerminalChild child([] { return ConsoleUi(false).MessageBox(nullptr, "Sure?", "Quillmark", MB_YESNO); });
  EXPECT_EQ(child.Wait(), IDNO);
  EXPECT_NE(child.Output().find("qm: Sure?"), std::string::npos);
  EXPECT_EQ(child.Output().find("[y]es"), std::string::npos);
}

// The typed name gets the default extension without its "*", so "old" becomes old.qma. That file
// exists, so the user is asked whether to replace it, and "n" goes back to the name prompt. The
// child returns 0 only if the final path is new.qma in the temporary folder.
TEST(ConsoleUi, OnTerminalSaveAsAddsTheExtensionAndConfirmsReplacing) {
  qmtest::TempDir dir;
  const std::string existing = dir.Write("old.qma", "x");
  TerminalChild child([&] {
    ConsoleUi ui;
    FileDialogRequest request;
    request.title = "Save As...";
    request.defaultExtension = "*.qma";
    request.confirmOverwrite = true;
    std::string path;
    if (!ui.SaveAs(nullptr, request, path)) return 1;
    return path == dir.File("new.qma") ? 0 : 2;
  });
  ASSERT_TRUE(child.Expect("Save As...: "));
  child.Type(dir.File("old") + "\n");
  ASSERT_TRUE(child.Expect("already exists"));
  ASSERT_TRUE(child.Expect("[y]es/[n]o? "));
  child.Type("n\n");
  ASSERT_TRUE(child.Expect("Save As...: "));
  child.Type(dir.File("new") + "\n");
  EXPECT_EQ(child.Wait(), 0);
}

struct PassphraseRun {
  const char* what;
  std::vector<std::string> lines;
  int result;  // 0 accepted "s3cret", 1 accepted something else, 2 refused
};

// googletest calls this to print a parameter, so a failure shows the case's description instead of
// the raw bytes of the struct.
void PrintTo(const PassphraseRun& run, std::ostream* out) { *out << run.what; }

class ConsolePassphrase : public ::testing::TestWithParam<PassphraseRun> {};

// The passphrase is asked with confirmation. Each typed line answers the next prompt, and since
// echo is off, no typed line may show up anywhere in what the child wrote.
TEST_P(ConsolePassphrase, ReadsWithoutEchoAndConfirms) {
  TerminalChild child([] {
    ConsoleUi ui;
    Secret secret;
    if (!ui.AskPassphrase("Passphrase: ", true, secret)) return 2;
    return secret == Secret("s3cret", 6) ? 0 : 1;
  });
  const std::vector<std::string>& lines = GetParam().lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(child.Expect("assphrase: ")) << i;  // the first prompt or the repeat
    child.Type(lines[i] + "\n");
  }
  EXPECT_EQ(child.Wait(), GetParam().result);
  for (const std::string& line : lines)
    EXPECT_EQ(child.Output().find(line), std::string::npos) << "echoed: " << line;
}

// A mismatched pair is asked again, and three mismatched pairs make AskPassphrase fail (status 2).
// A 600-byte line is refused on its own and asked again, so the next two lines are the first real
// try. Test names come from CaseName applied to each description.
INSTANTIATE_TEST_SUITE_P(
    Runs, ConsolePassphrase,
    ::testing::Values(PassphraseRun{"confirmed at once", {"s3cret", "s3cret"}, 0},
                      PassphraseRun{"confirmed on the second try", {"one1", "two2", "s3cret", "s3cret"}, 0},
                      PassphraseRun{"three mismatches refuse", {"a1", "b1", "a2", "b2", "a3", "b3"}, 2},
                      PassphraseRun{"an overlong passphrase is asked again", {std::string(600, 'k'), "s3cret", "s3cret"}, 0}),
    [](const ::testing::TestParamInfo<PassphraseRun>& info) { return qmtest::CaseName(info.param.what); });

// Everything written to a pseudo-terminal so far.
std::string Drain(int master) {
  // Collects whatever the master holds, stopping after 200 ms with nothing new. It works after the
  // bar is destroyed because the slave stays open until the test closes it.
  std::string drawn;
  char buffer[4096];
  for (struct pollfd wait = {master, POLLIN, 0}; ::poll(&wait, 1, 200) > 0;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    drawn.append(buffer, n);
  }
  return drawn;
}

TEST(ConsoleProgress, DrawsOnlyOnTerminals) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    // The bar draws on the slave and the label's text is drawn after the percentage. With a range
    // of 0 to 200, a step of 100 draws 50%. The next step of 500 would pass the end, so it stops
    // at 200, and DELTAPOS returns the position from before the step.
    ConsoleProgressBar bar(slave);
    ConsoleLabel label(&bar);
    bar.Send(PBM_SETRANGE32, 0, 200);
    // WM_SETTEXT passes the text pointer in the integer lParam, the way window messages carry
    // pointers.
    label.Send(WM_SETTEXT, 0, reinterpret_cast<intptr_t>("/data/report\x1b.txt"));
    EXPECT_EQ(bar.Send(PBM_DELTAPOS, 100, 0), 0);
    EXPECT_EQ(bar.Send(PBM_DELTAPOS, 500, 0), 100) << "the previous position comes back";
    EXPECT_EQ(bar.Position(), 200u) << "the position stops at the end of the range";
    // The label keeps its text raw; only drawing turns the ESC byte into the text \x1b.
    EXPECT_EQ(label.Text(), "/data/report\x1b.txt");
  }
  const std::string drawn = Drain(master);
  EXPECT_NE(drawn.find(" 50% /data/report\\x1b.txt"), std::string::npos) << drawn;
  // At 100% the bar fills all 30 cells between the brackets. The percentage takes four columns, so
  // 50% is drawn with a leading space.
  EXPECT_NE(drawn.find("[##############################] 100% /data/report\\x1b.txt"), std::string::npos);
  EXPECT_EQ(drawn.find('\x1b' + std::string(".txt")), std::string::npos);
  ::close(master);
  ::close(slave);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  {
    // A pipe is not a terminal, so nothing is drawn. Once the write end is closed, read returns 0
    // straight away.
    ConsoleProgressBar bar(out[1]);
    bar.Send(PBM_SETRANGE32, 0, 10);
    bar.Send(PBM_DELTAPOS, 10, 0);
  }
  ::close(out[1]);
  char buffer[16];
  EXPECT_EQ(::read(out[0], buffer, sizeof buffer), 0) << "nothing is drawn into a pipe";
  ::close(out[0]);
}

// Past 4 GiB the typed range and steps keep their 64 bits, where the C
// block's window messages would cut them to 32.
TEST(ConsoleProgress, TheTypedRangeKeepsItsSixtyFourBits) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  constexpr uint64_t kGiB = uint64_t(1) << 30;
  {
    ConsoleProgressBar bar(slave);
    // SetRange and Step take 64-bit values. A 3 GiB step in a 6 GiB range fills 15 of the 30
    // cells. The next 5 GiB step would reach 8 GiB, so the position stops at 6 GiB, and Step
    // returns the position before it.
    bar.SetRange(6 * kGiB);
    EXPECT_EQ(bar.Step(3 * kGiB), 0u);
    EXPECT_EQ(bar.Position(), 3 * kGiB);
    EXPECT_EQ(bar.Step(5 * kGiB), 3 * kGiB);
    EXPECT_EQ(bar.Position(), 6 * kGiB) << "the position stops at the end of the range";
  }
  const std::string drawn = Drain(master);
  EXPECT_NE(drawn.find("[###############---------------]  50% "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("[##############################] 100% "), std::string::npos) << drawn;
  ::close(master);
  ::close(slave);
}

}  // namespace

// The prompt turns echo off. Ctrl-C ends the child with SIGINT, and the test then reads the
// terminal's settings through the master, so echo must be back on before the process dies. Wait
// returns -1 for a death by signal, which still counts as nonzero.
TEST(ConsolePassphraseInterrupt, CtrlCAtThePromptGivesEchoBackBeforeTheProcessEnds) {
  TerminalChild child([] {
    ConsoleUi ui;
    Secret secret;
    ui.AskPassphrase("Passphrase: ", false, secret);
    return 0;  // not reached: the interrupt ends the process
  });
  ASSERT_TRUE(child.Expect("Passphrase: "));
  child.Type("\x03");  // the terminal turns Ctrl-C into SIGINT for the child
  EXPECT_NE(child.Wait(), 0);
  // tcgetattr on the master reports the settings of the pseudo-terminal as the child left them.
  struct termios settings = {};
  ASSERT_EQ(::tcgetattr(child.Master(), &settings), 0);
  EXPECT_NE(settings.c_lflag & ECHO, 0u) << "echo left off after an interrupted prompt";
}
