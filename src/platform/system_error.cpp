#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace qm::platform {

namespace {
thread_local int t_lastError = 0;
}  // namespace

int LastError() { return t_lastError; }

void SetLastError(int code) { t_lastError = code; }

int SaveErrno() {
  t_lastError = errno;
  return t_lastError;
}

std::string ErrorText(int code) {
  if (code == kErrorEndedEarly) return "the file ends before its data does";
  // strerror_r invents "Unknown error N" for numbers the system does not
  // know; those have no description worth appending to a message.
  if (code == 0 || strerrordesc_np(code) == nullptr) return {};
  char buffer[256];
  return strerror_r(code, buffer, sizeof buffer);
}

}  // namespace qm::platform
