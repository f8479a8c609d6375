#pragma once
// The last system error as the library reports it: the platform calls store
// errno here when they fail, as Windows keeps its last error per thread.
#include <string>

#include "platform/api.h"

namespace qm::platform {

// Stored instead of an errno value when a read found the file's end before
// the bytes it needed: EIO would call a short file a disk fault.
inline constexpr int kErrorEndedEarly = 0x10001;

int LastError();
QM_API void SetLastError(int code);
// Stores errno as the last error and returns it.
int SaveErrno();
// The system's description of `code` (kErrorEndedEarly's too); empty when
// it has none.
QM_API std::string ErrorText(int code);

}  // namespace qm::platform
