/*
 * Turns a failed write into a temporary output into a write failure that names the final path. The
 * message carries the system's cause and says whether the output was kept or discarded.
 */
#include "engine/files/output_failure.h"

#include "platform/paths.h"
#include "platform/system_error.h"

namespace qm::engine {

void ThrowOutputWriteFailed(qm::platform::TempOutput& out, PartialOutput partial) {
  const std::string path = out.FinalPath();
  std::string detail = qm::platform::ErrorText(out.File().WriteError());
  if (!detail.empty()) detail += ".";
  // Checked before Keep can place anything under the final name, so it tells what stood there
  // beforehand.
  const bool existed = qm::platform::PathExists(path);
  // The temporary file goes with `out` when it is not kept.
  if (partial == PartialOutput::Kept && out.Keep()) {
    detail += (detail.empty() ? "" : " ") + std::string("The incomplete output was kept as ") + path + ".";
  } else {
    detail += (detail.empty() ? "" : " ") + std::string(existed ? "The existing file was left unchanged."
                                                                 : "The incomplete output was removed.");
  }
  ThrowQM(QM_WRITE_FAILED, path, detail);
}

}  // namespace qm::engine
