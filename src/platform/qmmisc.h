#pragma once
// The product's shared constants and the small file helpers that go with
// them.
#include <cstdint>
#include <string>

#include "platform/api.h"

namespace qmmisc {

inline constexpr char szAppName[] = "Quillmark";
inline constexpr char szQMEncExt[] = ".qmp";
inline constexpr char szQMArcExt[] = ".qma";
inline constexpr char szQMKeyExt[] = ".qmk";
inline constexpr char szQMPubKeyFileExt[] = ".qpk";
inline constexpr char szQMPrivKeyFileExt[] = ".qsk";

enum FileKind : int { kOtherFile = 0, kArchiveFile = 1, kEncryptedFile = 2, kKeyFile = 3 };

// The kind of a file by its extension, in any case: 1 archive, 2 encrypted
// file, 3 key file, 0 anything else.
QM_API int GetFileKind(const char* path);

// Gives the path in `buffer` (`size` bytes, zero-terminated) the extension of
// `kind` (1, 2 or 3; any other kind changes nothing).
// A result that would not fit leaves the buffer untouched.
enum class ExtensionUse {
  // Appended to the whole name, "a.txt" -> "a.txt.qmp". The source's own
  // extension stays, so two sources that differ only in their extension
  // never get the same output name.
  Append,
  // Replaces the name's extension, "a.txt" -> "a.qmp"; a name without one
  // gets the extension appended.
  Replace,
};
void SetKindExtension(char* buffer, unsigned size, int kind, ExtensionUse use);
// The same for a path held in a string, which always has room.
QM_API std::string WithKindExtension(std::string path, int kind, ExtensionUse use);

// Opens a help page given by its relative path ("/qmhelp/prefgen.htm").
QM_API void ShowHelpPage(const char* relativePath);

}  // namespace qmmisc
