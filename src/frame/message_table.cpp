/*
 * Maps the library's error codes to message templates whose %1 and %2 are filled by
 * `CQMException::GetErrorMessage`; a code with no entry yields null, which that caller turns into
 * "Unknown error.".
 */
#include "frame/message_table.h"

namespace qm::frame {

const char* ErrorTemplate(int code) {
  switch (code) {
    // Code 50 passes both texts through, joined by one space.
    case 50: return "%1 %2";
    case 51: return "Invalid password.";
    case 52: return "There are no files to process.";
    case 53:
      return "File has more new version than currently used version of Quillmark. You need to "
             "download and install last version of Quillmark.";
    case 54: return "Wrong file checksum. File may be corrupted or has incorrect format.";
    case 55: return "Invalid encryption key or file content is corrupted.";
    case 56: return "Operation canceled.";
    case 57: return "Archive is empty.";
    case 62: return "File not found: %1";
    case 63: return "Folder not found: %1";
    // Codes 64 and 65 repeat the texts of 56 and 57.
    case 64: return "Operation canceled.";
    case 65: return "Archive is empty.";
    case 66: return "Cannot write file: %1";
    // Codes 58 to 61 and every code above 66 have no text.
    default: return nullptr;
  }
}

}  // namespace qm::frame
