#include "qm_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace qmtest
