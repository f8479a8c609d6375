#include "platform/rz_exception.h"

#include <algorithm>
#include <cstring>

#include "platform/qmmisc.h"
#include "platform/system_error.h"
#include "platform/ui_port.h"

namespace {

// Copies `text` into a caller buffer of maxChars, always zero-terminated.
bool CopyMessage(const std::string& text, char* buffer, unsigned maxChars) {
  if (!buffer || maxChars == 0) return false;
  size_t n = std::min<size_t>(text.size(), maxChars - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return true;
}

// The helper library's own wording for its codes below 50. Each code is
// raised in several places, so each text must read true for all of them:
// code 1 also for key ring records that cannot be read, code 2 for a
// decrypted file that cannot be created as well as for the settings.
std::string HelperMessage(int code, const std::string& text1, const std::string& text2) {
  // The subject (usually a path) follows the text; a second text carries
  // what the system said and what became of the output, on a line of its own.
  auto with = [&](const char* base, const char* alone) {
    const std::string first = text1.empty() ? std::string(alone) : std::string(base) + ": " + text1;
    return text2.empty() ? first : first + "\n" + text2;
  };
  switch (code) {
    case 0: return text1 + text2;
    case 1: return with("Cannot read or write file", "Cannot read or write the data.");
    case 2: return with("Cannot create or access", "Cannot access the output or the settings.");
    case 3: return with("Cannot open file", "Cannot open file.");
    case 4: return with("Cannot create file", "Cannot create file.");
    case 5: return with("Access denied", "Access denied.");
    case 6: return with("Cannot read file", "Cannot read file.");
    case 7: return with("Archive not found", "Archive not found.");
    case 8: return with("Folder not found", "Folder not found.");
    case 9: return with("Cannot write file header", "Cannot write file header.");
    default: return "Unknown error.";
  }
}

}  // namespace

bool CException::GetErrorMessage(char* buffer, unsigned maxChars, unsigned* helpContext) {
  (void)helpContext;
  if (buffer && maxChars) buffer[0] = '\0';
  return false;
}

std::string CException::Message() {
  // Messages are short; a generous buffer keeps the call form of the callers.
  std::string buffer(4096, '\0');
  GetErrorMessage(buffer.data(), unsigned(buffer.size()));
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

namespace {

// What a report shows: the message, or a plain word that there was one.
std::string ReportText(CException& e) {
  std::string text = e.Message();
  return text.empty() ? "Unknown error." : text;
}

}  // namespace

int CException::ReportError(unsigned flags, unsigned helpId) {
  (void)helpId;
  return qm::platform::Ui().MessageBox(nullptr, ReportText(*this), qmmisc::szAppName, flags);
}

CRZException::CRZException(int code, const char* text1, const char* text2)
    : m_code(code), m_systemError(qm::platform::LastError()), m_text1(text1 ? text1 : ""), m_text2(text2 ? text2 : "") {}

bool CRZException::GetErrorMessage(char* buffer, unsigned maxChars, unsigned* helpContext) {
  (void)helpContext;
  return CopyMessage(HelperMessage(m_code, m_text1, m_text2), buffer, maxChars);
}

int CRZException::ReportError(unsigned flags, unsigned helpId) {
  (void)helpId;
  return qm::platform::Ui().ReportFileFailure(nullptr, ReportText(*this), qmmisc::szAppName, flags, m_code,
                                              m_systemError);
}

void ThrowRZ(const std::string& message) { throw new CRZException(0, message.c_str(), nullptr); }
