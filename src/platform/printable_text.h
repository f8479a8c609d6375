#pragma once
// Text that came from outside (an archive entry's name, a file name, a key's
// user name) as a terminal or a window may show it: no byte of it can steer
// a terminal, retitle a window or fake a line of a listing. What would do so
// shows as a visible escape instead: "\n", "\r", "\t", "\xHH" for any other
// control byte, DEL and every byte that is not part of valid UTF-8, and
// "\u0080" ... "\u009f" for the C1 controls written as UTF-8. Valid UTF-8
// otherwise stays as it is, so a name in any script reads as itself.
#include <string>
#include <string_view>

#include "platform/api.h"

namespace qm::platform {

// One name for one line: every control escaped, line feeds included. A
// backslash is doubled only where it would otherwise read as the start of
// an escape (before 'n', 'r', 't', 'x', 'u', another backslash or an
// escaped byte), so "C:\dir" stays as it is and no two names show alike.
QM_API std::string EscapedName(std::string_view text);

// A message of one or more lines that may hold such names: line feeds, and
// a carriage return right before one, stay as they are, so the library's
// texts keep their line ends; every other control is escaped as above. Backslashes stay as they are, since a name placed in
// the message may have been escaped already.
QM_API std::string EscapedLines(std::string_view text);

}  // namespace qm::platform
