#include "wipe/wipe_error.h"

#include <cstdio>

#include "frame/qm_exception.h"
#include "platform/system_error.h"

namespace qm::wipe {

void RaiseWipeError(const std::string& path, int code) {
  const std::string text = platform::ErrorText(code);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
  ThrowQM(QM_MESSAGE, "Cannot wipe file " + path + ".\r\n", text);
}

}  // namespace qm::wipe
