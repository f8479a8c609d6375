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

}  // namespace qmtest
