#pragma once
#include <string>

#include "platform/api.h"
#include "platform/rz_exception.h"

// The library's own failure: a code (50 and above take their text from the
// message table, below 50 the helper library's) and two texts for %1 and %2.
class QM_API CQMException : public CRZException {
 public:
  CQMException() : CQMException(1, nullptr, nullptr) {}
  CQMException(int code, const char* text1, const char* text2);
  const char* GetRuntimeClassName() const override { return "CQMException"; }
  bool GetErrorMessage(char* buffer, unsigned maxChars, unsigned* helpContext = nullptr) override;
};

// Error codes that the library raises by name.
enum QMError : int {
  QM_MESSAGE = 0,           // complete message in the first text
  QM_WRITE_FAILED = 1,      // writing a file failed
  QM_OUTPUT_FAILED = 2,     // a decrypted file cannot be created or put in place
  QM_OPEN_FAILED = 3,       // a file cannot be opened (or examined)
  QM_CREATE_FAILED = 4,     // a file or archive cannot be created
  QM_READ_FAILED = 6,       // reading a file or archive failed
  QM_ARCHIVE_NOT_FOUND = 7,
  QM_FOLDER_NOT_FOUND = 8,
  QM_HEADER_WRITE_FAILED = 9,  // an entry's or archive's header cannot be written
  QM_TEXT = 50,             // "%1 %2"
  QM_INVALID_PASSWORD = 51,
  QM_NO_FILES = 52,
  QM_NEWER_VERSION = 53,
  QM_BAD_CHECKSUM = 54,
  QM_INVALID_KEY = 55,
  QM_CANCELED = 56,
  QM_ARCHIVE_EMPTY = 57,
};

// Throws `new CQMException(code, text1, text2)`.
[[noreturn]] QM_API void ThrowQM(int code, const std::string& text1 = {}, const std::string& text2 = {});
