// Ordinal 9: wiping a file or a pattern of files.
#include <cerrno>
#include <string>

#include "exports/export_table.h"
#include "frame/qm_exception.h"
#include "operations/wipe_operation.h"
#include "platform/system_error.h"
#include "qmprocs/qmprocs.h"

extern "C" int WPF(const char* path, char* err, uint32_t errSize, int passes) {
  return qm::frame::GuardFormB(qm::exports::PolicyOf<&WPF>(), err, errSize, [&] {
    if (!path || !*path || passes < 0)
      ThrowQM(QM_MESSAGE, "Cannot wipe file " + std::string(path ? path : "") + ".\r\n",
              qm::platform::ErrorText(EINVAL));
    qm::ops::WipeRequest request;
    request.paths = {path};
    request.passes = uint32_t(passes);
    qm::ops::WipeFiles(request).Rethrow();
  });
}
