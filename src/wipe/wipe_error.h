#pragma once
// The one failure of the wipe engine: the system's text ends the account's
// line, then a CQMException names the file.
#include <string>

namespace qm::wipe {

// Gives the notices the system's text for `code` and a line feed, then throws code 0
// with "Cannot wipe file <path>.\r\n" and that text.
[[noreturn]] void RaiseWipeError(const std::string& path, int code);

}  // namespace qm::wipe
