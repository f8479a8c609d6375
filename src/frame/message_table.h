#pragma once
// The library's string table for error codes 50 and above.
namespace qm::frame {

// The text of string resource 450 + code, or null when there is none.
const char* ErrorTemplate(int code);

}  // namespace qm::frame
