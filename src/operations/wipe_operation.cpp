#include "operations/wipe_operation.h"

#include "platform/system_error.h"
#include "wipe/wipe_disk.h"
#include "wipe/wipe_engine.h"

namespace qm::ops {

Outcome WipeFiles(const WipeRequest& request) {
  return Attempt([&](Outcome& outcome) {
    if (request.checkFirst || request.confirm) {
      size_t count = 0;
      for (const std::string& path : request.paths) {
        const auto entries = wipe::SystemDisk().Find(path);
        if (entries.empty() && !wipe::HasWildcard(path)) {
          outcome.status = Status::Refused;
          outcome.subject = path;
          outcome.text = "Cannot wipe file " + path + ". " + platform::ErrorText(platform::LastError());
          return;
        }
        for (const auto& entry : entries) count += entry.isRegular || entry.isLink ? 1 : 0;
      }
      if (request.confirm && !request.confirm(count)) {
        outcome.status = Status::Cancelled;
        return;
      }
    }
    wipe::CWipeEngine cipher;
    cipher.SetProgress(request.progress);
    for (const std::string& path : request.paths) {
      cipher.WipePath(path, std::string(), request.passes);
      ++outcome.done;
    }
  });
}

}  // namespace qm::ops
