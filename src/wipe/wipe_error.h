#pragma once
// The one failure of the wipe engine: the system's text on standard output,
// then a CQMException naming the file.
#include <string>

namespace qm::wipe {

// Prints the system's text for `code` and a line feed, then throws code 0
// with "Cannot wipe file <path>.\r\n" and that text.
[[noreturn]] void RaiseWipeError(const std::string& path, int code);

}  // namespace qm::wipe
