#include "operations/wipe_operation.h"

#include "platform/system_error.h"
#include "progress/run_loop.h"
#include "wipe/wipe_disk.h"
#include "wipe/wipe_engine.h"

namespace qm::ops {

namespace {

// The wipe engine as the list run loop drives it.
class WipeList final : public progress::ListWork {
 public:
  explicit WipeList(uint32_t passes) : m_passes(passes) {}
  void SetProgress(progress::Sink* progress) override { m_engine.SetProgress(progress); }
  void ProcessFile(const std::string& path, const std::string&) override {
    m_engine.WipePath(path, std::string(), m_passes);
  }

 private:
  wipe::CWipeEngine m_engine;
  uint32_t m_passes;
};

}  // namespace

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
    if (request.view) {
      WipeList list(request.passes);
      progress::BlockSink silent(nullptr);
      const progress::RunResult run = progress::RunFileList(
          list, request.paths, request.progress ? *request.progress : silent, request.view);
      outcome.done = run.done;
      if (run.failed) {
        outcome.status = Status::Failed;
        outcome.reported = true;
      }
      return;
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
