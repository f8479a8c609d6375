/*
 * Reports a failed wipe by printing the system's text for the error code to the notices, then
 * throwing an exception that names the file.
 */
#include "wipe/wipe_error.h"

#include "frame/qm_exception.h"
#include "platform/notices.h"
#include "platform/system_error.h"

namespace qm::wipe {

void RaiseWipeError(const std::string& path, int code) {
  const std::string text = platform::ErrorText(code);
  platform::Notices().Output(text + "\n");
  // Flushed before the throw, so the text is already out when the exception leaves this function.
  platform::Notices().Flush();
  ThrowQM(QM_MESSAGE, "Cannot wipe file " + path + ".\r\n", text);
}

}  // namespace qm::wipe
