// Ordinal 9: wiping a file or a pattern of files.
#include <cerrno>
#include <string>

#include "exports/export_table.h"
#include "frame/qm_exception.h"
#include "platform/system_error.h"
#include "qmprocs/qmprocs.h"
#include "wipe/wipe_engine.h"

extern "C" int WPF(const char* path, char* err, uint32_t errSize, int passes) {
  return qm::frame::GuardFormB(qm::exports::PolicyOf<&WPF>(), err, errSize, [&] {
    if (!path || !*path || passes < 0)
      ThrowQM(QM_MESSAGE, "Cannot wipe file " + std::string(path ? path : "") + ".\r\n",
              qm::platform::ErrorText(EINVAL));
    qm::wipe::CWipeEngine engine;
    engine.WipePath(path, std::string(), static_cast<uint32_t>(passes));
  });
}
