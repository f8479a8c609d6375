#pragma once
// How `qm` ends a command with an operation's outcome: a failure the library
// raised leaves through the same path as before (its own message, exit 1),
// any other failure or refusal with the outcome's text.
#include "operations/outcome.h"

namespace qmcli {

// Returns when the outcome is Done; throws otherwise.
void EndWith(qm::ops::Outcome& outcome);

}  // namespace qmcli
