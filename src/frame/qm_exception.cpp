/*
 * Formats the messages of `CQMException` for codes 50 and above and leaves lower codes to
 * `CRZException`. To build one it first appends any pending system error to the second text. It
 * then looks up the code's template and replaces %1 and %2 with the two texts, and copies the
 * result, cut to the caller's size, into the caller's buffer. `ThrowQM` throws a heap-allocated
 * exception pointer, which the guard in `call_frame.cpp` catches as `CException*` and frees with
 * `Delete`.
 */
#include "frame/qm_exception.h"

#include <algorithm>
#include <cstring>

#include "frame/message_table.h"
#include "platform/system_error.h"

namespace {

// The framework's two-argument formatting: every %1 and %2 replaced.
std::string Format(const char* pattern, const std::string& text1, const std::string& text2) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    // Only %1 and %2 are replaced; any other '%', a trailing one included, is copied as it is.
    // Example: "File not found: %1" with text1 "a.txt" gives "File not found: a.txt".
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      out += p[1] == '1' ? text1 : text2;
      // Steps onto the digit, so that the loop's own increment moves past it.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

CQMException::CQMException(int code, const char* text1, const char* text2)
    : CRZException(code, text1, text2) {}

bool CQMException::GetErrorMessage(char* buffer, unsigned maxChars, unsigned* helpContext) {
  if (m_code < 50) return CRZException::GetErrorMessage(buffer, maxChars, helpContext);
  // This check comes before the system error is read, so a call without a buffer leaves `m_text2`
  // unchanged.
  if (!buffer || maxChars == 0) return false;

  // The pending system error explains many failures; it grows the second
  // text each time, as callers that ask twice will see.
  int system = qm::platform::LastError();
  if (system != 0) {
    std::string description = qm::platform::ErrorText(system);
    if (!description.empty()) m_text2 += "\r\nLast Windows error: " + description;
  }

  const char* pattern = qm::frame::ErrorTemplate(m_code);
  std::string text = pattern ? Format(pattern, m_text1, m_text2) : std::string();
  // An unknown code still yields a message.
  if (text.empty()) text = "Unknown error.";

  size_t n = std::min<size_t>(text.size(), maxChars - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return true;
}

void ThrowQM(int code, const std::string& text1, const std::string& text2) {
  // Whoever catches the pointer owns the exception and must free it with `Delete`, as the guard
  // does.
  throw new CQMException(code, text1.c_str(), text2.c_str());
}
