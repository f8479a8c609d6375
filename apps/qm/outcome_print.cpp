#include "outcome_print.h"

#include "cli_common.h"

namespace qmcli {

void EndWith(qm::ops::Outcome& outcome) {
  if (outcome.Ok()) return;
  // The library's own failures keep their way out; the outcome's text stands
  // for everything else (an operation may word a cipher library error itself).
  if (outcome.failure || outcome.text.empty()) outcome.Rethrow();
  throw Failure(outcome.Message());
}

}  // namespace qmcli
