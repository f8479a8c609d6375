#pragma once
// Numbers as the dialogs show byte counts: "1,234,567".
#include <cstdint>
#include <string>

#include "platform/api.h"

namespace qm::platform {

// Writes `value` with comma-separated groups of three digits into `out`,
// which must hold 16 bytes, and returns `out`.
char* FormatGroupedNumber(uint32_t value, char* out);
// The same grouping for any size: files of 4 GiB and more keep every digit.
QM_API std::string GroupedNumber(uint64_t value);

}  // namespace qm::platform
