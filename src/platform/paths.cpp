/*
 * Finds the user's home, XDG configuration and data folders, and documents folder from $HOME, the
 * XDG variables, the password database and user-dirs.dirs. It also provides string helpers that
 * split, join and trim '/'-separated paths. DocumentsFolder is the one lookup that creates what it
 * finds missing. FreeNameFor probes with lstat for a name nothing occupies, and the stored-name
 * helpers swap the two separators in either direction.
 */
#include "platform/paths.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/file.h"

namespace qm::platform {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Relative values are invalid in the XDG variables and are ignored.
std::string XdgHome(const char* variable, const char* underHome) {
  const std::string value = Environment(variable);
  // A relative value is ignored. Without a home, the result is empty rather than a path under the
  // root.
  if (!value.empty() && value.front() == '/') return value;
  const std::string home = HomeFolder();
  return home.empty() ? home : home + underHome;
}

std::string ConfigHome() { return XdgHome("XDG_CONFIG_HOME", "/.config"); }

// A line of user-dirs.dirs reads XDG_DOCUMENTS_DIR="$HOME/Documents" or
// gives an absolute path; backslash escapes a quote, a dollar or itself.
std::string ParseUserDir(const std::string& line, const std::string& home) {
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, key.size(), key) != 0) return {};
  std::string value;
  // The value ends at the first unescaped quote or at the line end, and a backslash makes the next
  // character literal. Example with home /home/u: XDG_DOCUMENTS_DIR="$HOME/Docs" gives
  // /home/u/Docs.
  for (size_t i = start + key.size(); i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  // $HOME expands only as a whole word. "$HOMEX" is left as is and, being relative, is then
  // rejected.
  if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
    return WithoutTrailingSlashes(home + value.substr(5));
  return !value.empty() && value.front() == '/' ? WithoutTrailingSlashes(value) : std::string();
}

std::string ConfiguredDocuments(const std::string& home) {
  const std::string config = ConfigHome();
  if (config.empty()) return {};
  // A missing or unreadable file yields no lines, so the caller falls back to ~/Documents.
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line, found;
  // The last assignment wins, as when the shell sources the file.
  while (std::getline(in, line)) {
    if (std::string dir = ParseUserDir(line, home); !dir.empty()) found = dir;
  }
  return found;
}

}  // namespace

std::string HomeFolder() {
  const std::string home = Environment("HOME");
  if (!home.empty()) return home;
  // Room for getpwuid_r's strings. A failed lookup or a missing entry gives an empty home.
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result ||
      !result->pw_dir)
    return {};
  return result->pw_dir;
}

std::string UserConfigHome() { return ConfigHome(); }

std::string UserDataHome() { return XdgHome("XDG_DATA_HOME", "/.local/share"); }

std::string ConfigFolder() {
  const std::string config = ConfigHome();
  return config.empty() ? config : config + "/quillmark";
}

std::string DocumentsFolder() {
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  std::string documents = ConfiguredDocuments(home);
  if (documents.empty()) documents = home + "/Documents";
  // A configured folder that cannot be made gives an empty result; there is no fallback to
  // ~/Documents then.
  if (!FolderExists(documents) && !CreateFolders(documents)) return {};
  return documents;
}

PathParts SplitPath(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  // The path is only slashes, or nothing: the result is the root, or empty for an empty path.
  if (end == std::string::npos) return {path.empty() ? "" : "/", ""};
  const size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return {"", path.substr(0, end + 1)};
  std::string name = path.substr(slash + 1, end - slash);
  // Trace of "a//b": end 3, slash 2, name "b", folderEnd 0, folder "a". For "/x" folderEnd is
  // npos, so the folder is the root.
  const size_t folderEnd = path.find_last_not_of('/', slash);
  if (folderEnd == std::string::npos) return {"/", std::move(name)};
  return {path.substr(0, folderEnd + 1), std::move(name)};
}

size_t NameStartAsWritten(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string FileNamePart(const std::string& path) { return SplitPath(path).name; }

std::string FolderPart(const std::string& path) { return SplitPath(path).folder; }

std::string FolderToOpen(const std::string& path) {
  std::string folder = SplitPath(path).folder;
  return folder.empty() ? "." : folder;
}

std::string FollowLinks(const std::string& path) {
  struct stat status;
  // Only a path that is itself a link is resolved. realpath then resolves every link along it and
  // makes it absolute; if realpath fails, the path is returned as given.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? std::string(real) : path;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // For a name of only slashes, min turns npos into the name's length, so the name joins as empty.
  const size_t start = std::min(name.find_first_not_of('/'), name.size());
  if (folder.empty()) return name.substr(start);
  const std::string base = folder.back() == '/' ? folder : folder + '/';
  return base + name.substr(start);
}

std::string ToStoredName(const std::string& path) {
  std::string name = path;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string FromStoredName(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string FreeNameFor(const std::string& path) {
  const auto taken = [](const std::string& candidate) {
    struct stat facts {};
    return ::lstat(candidate.c_str(), &facts) == 0;
  };
  if (!taken(path)) return path;
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  // A leading dot belongs to the name (".profile" has no extension).
  const size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
  const std::string stem = path.substr(0, path.size() - name.size() + cut);
  const std::string extension = name.substr(cut);
  // Counts up until lstat finds nothing at the candidate; a broken link still occupies its name.
  for (unsigned n = 2;; ++n) {
    const std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace qm::platform
