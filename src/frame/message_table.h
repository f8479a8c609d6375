#pragma once
#include "platform/api.h"
// The library's string table for error codes 50 and above.
namespace qm::frame {

// The text of string resource 450 + code, or null when there is none.
QM_API const char* ErrorTemplate(int code);

}  // namespace qm::frame
