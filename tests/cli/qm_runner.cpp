#include "qm_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/test_env.h"

namespace qmtest {

QmResult RunQm(const std::vector<std::string>& args, const std::string& input, const std::string& output) {
  // Output goes to files rather than pipes, so a chatty child can never
  // block on a full pipe while the test waits for it.
  TempDir capture;
  const std::string outPath = output.empty() ? capture.File("out") : output, errPath = capture.File("err");
  std::vector<char*> argv{const_cast<char*>(QM_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  QmResult result;
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open(input.c_str(), O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0) ::_exit(127);
    ::execv(QM_BINARY, argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (output.empty()) result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

QmResult RunQmOnTerminal(const std::vector<std::string>& args, const std::string& typed) {
  std::vector<char*> argv{const_cast<char*>(QM_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  QmResult result;
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return result;
  if (child == 0) {
    ::execv(QM_BINARY, argv.data());
    ::_exit(127);
  }
  // Typed ahead: the terminal keeps the line until the program reads it.
  if (!typed.empty() && ::write(terminal, typed.data(), typed.size()) != ssize_t(typed.size())) {
    ::kill(child, SIGKILL);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      result.out.append(buffer, size_t(got));
      continue;
    }
    // EIO once the program has ended and the terminal has no other user.
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  ::close(terminal);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace qmtest
