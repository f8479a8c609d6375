#pragma once
// The last system error as the library reports it: the platform calls store
// errno here when they fail, as Windows keeps its last error per thread.
#include <string>

namespace qm::platform {

int LastError();
void SetLastError(int code);
// Stores errno as the last error and returns it.
int SaveErrno();
// The system's description of `code`; empty when it has none.
std::string ErrorText(int code);

}  // namespace qm::platform
