#pragma once
// Runs the real `qm` binary with arguments and captures what it printed and
// how it ended; the child inherits the test's environment (its profile).
#include <string>
#include <vector>

namespace qmtest {

struct QmResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Standard input comes from `input`; standard output goes to `output` when
// one is named (and `out` stays empty), else into `out`.
QmResult RunQm(const std::vector<std::string>& args, const std::string& input = "/dev/null",
               const std::string& output = "");

// Runs `qm` with a pseudo-terminal as its standard input, output and error,
// as a user at a terminal runs it: `typed` is typed at it (answers end with
// a line feed). Everything it printed lands in `out`; `err` stays empty.
QmResult RunQmOnTerminal(const std::vector<std::string>& args, const std::string& typed);

}  // namespace qmtest
