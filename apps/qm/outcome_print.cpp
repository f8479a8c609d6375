#include "outcome_print.h"

#include <cstring>

#include "cli_common.h"

namespace qmcli {

void EndWith(qm::ops::Outcome& outcome) {
  if (outcome.Ok()) return;
  // The library's own failures keep their way out; the outcome's text stands
  // for everything else (an operation may word a cipher library error itself).
  if (outcome.failure || outcome.text.empty()) outcome.Rethrow();
  throw Failure(outcome.Message());
}

void TakeKey(const KeySource& source, qm::ops::KeyMaterial& key) {
  key.kind = qm::crypto::KeyKind(uint8_t(source.Kind()));
  // A passphrase and a key-file path alike are zero-terminated text.
  key.bytes.Assign(static_cast<const char*>(source.Material()));
}

}  // namespace qmcli
