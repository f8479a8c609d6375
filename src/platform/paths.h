#pragma once
// The user's folders and the small path helpers. Paths on disk use '/';
// names stored inside encrypted files keep '\\', converted only here.
#include <cstddef>
#include <string>

#include "platform/api.h"

namespace qm::platform {

// $HOME, else the password database's entry; empty when neither gives one.
std::string HomeFolder();
// $XDG_CONFIG_HOME, or ~/.config; not created, empty when there is no home.
std::string UserConfigHome();
// $XDG_DATA_HOME, or ~/.local/share; the same.
std::string UserDataHome();
// $XDG_CONFIG_HOME/quillmark, or ~/.config/quillmark; not created.
std::string ConfigFolder();
// The user's documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else
// ~/Documents), created when absent; empty when there is no home or the
// folder cannot be made.
std::string DocumentsFolder();

// A path cut into its folder and its last name. Only '/' separates: a
// backslash is part of a name here (names inside archives are read by the
// engine's own rules). Trailing separators and runs of them make no empty
// parts, and the root stays a folder of its own:
//   ""     -> "",  ""       "a/b"  -> "a", "b"
//   "x"    -> "",  "x"      "a/b/" -> "a", "b"
//   "/x"   -> "/", "x"      "a//b" -> "a", "b"
//   "/"    -> "/", ""       "./x"  -> ".", "x"
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts SplitPath(const std::string& path);
// SplitPath's name: the whole path when it has no '/'.
QM_API std::string FileNamePart(const std::string& path);
// SplitPath's folder: empty when the path has no '/'.
QM_API std::string FolderPart(const std::string& path);
// The folder to open for a path's entry: its folder, "." when it has none.
QM_API std::string FolderToOpen(const std::string& path);
// Where the text after the last '/' starts (0 when there is none), reading
// the path as written: unlike SplitPath, a path that ends in '/' has an empty
// last part there. For the callers that look at the last part itself (a
// wildcard, an extension, a name to blur) or keep the folder's text exactly
// as given, up to and including its '/':
//   "" -> 0   "x" -> 0   "/x" -> 1   "/" -> 1   "a/b/" -> 4   "a//b" -> 3
QM_API size_t NameStartAsWritten(const std::string& path);
// The path without the '/'s it ends in; the root stays "/".
QM_API std::string WithoutTrailingSlashes(std::string path);
// `name` is taken as relative to `folder` even when it starts with '/'; a
// caller joining a name from outside still refuses ".." parts itself.
QM_API std::string JoinPath(const std::string& folder, const std::string& name);
// The file that `path` names with the symbolic links it ends in followed:
// its real path when it is such a link, else `path` as given (also when
// the link leads nowhere).
std::string FollowLinks(const std::string& path);

// `path` when nothing stands at it (a link that points nowhere counts as
// standing), else the first of "NAME (2).EXT", "NAME (3).EXT", ... beside
// it that is free; the extension is what follows the name's last dot.
std::string FreeNameFor(const std::string& path);

std::string ToStoredName(const std::string& path);    // '/' -> '\\'
std::string FromStoredName(const std::string& name);  // '\\' -> '/'

}  // namespace qm::platform
