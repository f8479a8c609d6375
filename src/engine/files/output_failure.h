#pragma once
// Write failures into a temporary output, told under the name the user knows.
#include <string>

#include "platform/temp_output.h"

namespace qm::engine {

// Kept: whatever was written stays under the real name, but only when no file
// had that name (the partial output of an extraction); Removed: the partial
// output goes and a file of the real name stays as it was.
enum class PartialOutput { Kept, Removed };

// Runs `write`; when it fails with a write failure, disposes of the partial
// output as `partial` asks and rethrows the failure naming the real output
// with the system's cause and what became of the output.
template <typename Write>
void WriteNamingRealOutput(qm::platform::TempOutput& out, PartialOutput partial, Write write);

// Throws the write failure of `out` as described above.
[[noreturn]] void ThrowOutputWriteFailed(qm::platform::TempOutput& out, PartialOutput partial);

}  // namespace qm::engine

#include "frame/qm_exception.h"

template <typename Write>
void qm::engine::WriteNamingRealOutput(qm::platform::TempOutput& out, PartialOutput partial, Write write) {
  try {
    write();
  } catch (CQMException* failure) {
    if (failure->Code() != QM_WRITE_FAILED) throw;
    failure->Delete();
    ThrowOutputWriteFailed(out, partial);
  }
}
