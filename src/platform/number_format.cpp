/*
 * Formats unsigned numbers as decimal digits, with a comma before each group of three counted from
 * the right.
 */
#include "platform/number_format.h"

#include <cstdio>

namespace qm::platform {

char* FormatGroupedNumber(uint32_t value, char* out) {
  if (!out) return out;
  char digits[11];
  const int count = std::snprintf(digits, sizeof digits, "%u", value);
  char* p = out;
  for (int i = 0; i < count; ++i) {
    // Example: 1234567 has 7 digits, so commas go before i = 1 and i = 4, giving 1,234,567. The
    // largest uint32 needs 14 bytes.
    if (i > 0 && (count - i) % 3 == 0) *p++ = ',';
    *p++ = digits[i];
  }
  *p = '\0';
  return out;
}

std::string GroupedNumber(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace qm::platform
