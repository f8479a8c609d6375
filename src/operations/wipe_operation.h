#pragma once
// Wiping files: each overwritten with the three patterns, its name blurred,
// then deleted.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "operations/outcome.h"

namespace qm::progress {
class Sink;
class RunView;
}  // namespace qm::progress

namespace qm::ops {

struct WipeRequest {
  // Files, or folder/pattern with '*' or '?' in the last part (a name that
  // exists is always itself); folders are never entered, links are removed
  // as links.
  std::vector<std::string> paths;
  uint32_t passes = 0;                 // 0: the "WIPE ITERATIONS" setting
  // Before anything is wiped: every path without a pattern must name
  // something, and the files are counted. Implied by `confirm`.
  bool checkFirst = false;
  // Asked with the count after the check; false wipes nothing.
  std::function<bool(size_t files)> confirm;
  progress::Sink* progress = nullptr;  // the bar of each file
  // A window that follows the run: the paths then go through the list run
  // loop, one step each, and the first failure is reported through the UI
  // port as it ends the run (the outcome says `reported`).
  progress::RunView* view = nullptr;
};

// Done with `done` the paths wiped. Refused, with the text, when the check
// finds a path without a wildcard that names nothing; Cancelled when not
// confirmed.
// A wipe failure is held; files not yet reached stay untouched.
Outcome WipeFiles(const WipeRequest& request);

}  // namespace qm::ops
