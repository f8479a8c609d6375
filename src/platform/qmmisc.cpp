/*
 * Maps the three product file kinds to their extensions and back. GetFileKind takes the text from
 * the name's last dot and compares it without regard to case against each kind's extension.
 * WithKindExtension appends a kind's extension to a path in a string, or replaces the one it has.
 * SetKindExtension does the same for a fixed buffer, and only when the result and its terminating
 * zero fit. ShowHelpPage hands a page path to the UI port.
 */
#include "platform/qmmisc.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/ui_port.h"

namespace qmmisc {

namespace {

// Only the three product kinds have an extension; for any other kind the nullptr makes both
// callers leave the path unchanged.
const char* ExtensionOf(int kind) {
  switch (kind) {
    case kArchiveFile: return szQMArcExt;
    case kEncryptedFile: return szQMEncExt;
    case kKeyFile: return szQMKeyExt;
    default: return nullptr;
  }
}

// Where the name's extension starts, or npos. A leading dot belongs to the
// name (".profile" has no extension).
size_t ExtensionStart(const std::string& path) {
  const size_t nameStart = qm::platform::NameStartAsWritten(path);
  const size_t dot = path.rfind('.');
  // A dot at or before the position NameStartAsWritten gives counts as no extension, so a name
  // that starts with a dot is kept whole.
  return dot == std::string::npos || dot <= nameStart ? std::string::npos : dot;
}

}  // namespace

int GetFileKind(const char* path) {
  if (!path) return kOtherFile;
  const std::string text = path;
  const size_t start = ExtensionStart(text);
  if (start == std::string::npos) return kOtherFile;
  // The whole tail from the dot must match, so "a.qmpx" is no kind while "A.QMP" is kind 2.
  for (int kind : {kArchiveFile, kEncryptedFile, kKeyFile})
    if (::strcasecmp(text.c_str() + start, ExtensionOf(kind)) == 0) return kind;
  return kOtherFile;
}

std::string WithKindExtension(std::string path, int kind, ExtensionUse use) {
  const char* extension = ExtensionOf(kind);
  if (!extension) return path;
  if (use == ExtensionUse::Replace) {
    const size_t start = ExtensionStart(path);
    if (start != std::string::npos) path.erase(start);
  }
  return path + extension;
}

void SetKindExtension(char* buffer, unsigned size, int kind, ExtensionUse use) {
  if (!buffer || size == 0 || !ExtensionOf(kind)) return;
  const size_t length = ::strnlen(buffer, size);
  if (length == size) return;  // not terminated inside the buffer
  const std::string path = WithKindExtension(std::string(buffer, length), kind, use);
  // Room is needed for the terminator too: with size 9, "a.txt" plus ".qmp" is 9 characters and
  // needs 10 bytes, so the buffer stays as it was.
  if (path.size() + 1 > size) return;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
}

void ShowHelpPage(const char* relativePath) {
  if (!relativePath) return;
  qm::platform::Ui().ShowHelp(relativePath);
}

}  // namespace qmmisc
