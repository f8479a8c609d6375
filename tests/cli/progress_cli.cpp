// The progress bar of the real `qm` on a terminal: it ends at 100 % when the
// run ended well, and names the file it works on.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

struct TerminalRun {
  int exitCode = -1;
  std::string drawn;
};

// Runs qm with its standard streams on a new pseudo-terminal.
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(QM_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  TerminalRun run;
  int master = -1;
  struct winsize wide = {};
  wide.ws_col = 250;  // room for the whole path in the bar's line
  wide.ws_row = 24;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &wide);
  if (child < 0) return run;
  if (child == 0) {
    ::execv(QM_BINARY, argv.data());
    ::_exit(127);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child closed the terminal
    run.drawn.append(buffer, size_t(n));
  }
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  ::close(master);
  return run;
}

class ProgressCli : public qmtest::ProfileTest {
 protected:
  qmtest::TempDir m_dir;
};

TEST_F(ProgressCli, EndsAtAHundredAndNamesTheFile) {
  const std::string pass = m_dir.Write("pass", "a passphrase\n");
  // Compressible data: its chunks are far smaller than the file.
  const std::string source = m_dir.Write("report.txt", std::string(3 << 20, 'r'));
  const std::string sealed = m_dir.File("sealed.qmp");
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const std::vector<Case> cases{
      {{"encrypt", source, "-o", sealed, "--compress"}, "report.txt"},
      {{"decrypt", sealed, "-C", m_dir.File("out")}, "sealed.qmp"},
      {{"verify", sealed}, "sealed.qmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--passphrase-file", pass});
    const TerminalRun run = RunOnTerminal(args);
    ASSERT_EQ(run.exitCode, 0) << run.drawn;
    EXPECT_NE(run.drawn.find("[##############################] 100% " + m_dir.File(c.named)), std::string::npos)
        << run.drawn;
  }
}

}  // namespace
