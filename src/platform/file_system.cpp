// Path-level file operations and the folder search.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/file.h"
#include "platform/file_times.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace qm::platform {

namespace {

// stat follows links, so a link counts as what it points at and a dangling one as missing. On
// failure the errno is saved.
bool StatPath(const std::string& path, struct stat* status) {
  if (::stat(path.c_str(), status) != 0) {
    SaveErrno();
    return false;
  }
  return true;
}

// Turns a 0-or-nonzero system-call result into a bool, saving errno when it is nonzero.
bool Check(int result) {
  if (result != 0) SaveErrno();
  return result == 0;
}

uint32_t AttributesOf(mode_t mode) {
  uint32_t attributes = 0;
  if (S_ISDIR(mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // A folder with mode 0555 gives DIRECTORY|READONLY (0x11); a writable regular file sets no bit
  // and so reports NORMAL (0x80) alone.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Search patterns know only '*' and '?'; every other character, brackets and
// backslashes included, stands for itself as it does in a file name.
std::string LiteralBrackets(const std::string& pattern) {
  std::string escaped;
  for (char c : pattern) {
    // "a[1].txt" becomes "a\\[1\\].txt", which fnmatch reads as a literal name rather than as a
    // character class.
    if (c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool Describe(const std::string& path, const std::string& name, FindData* data) {
  struct statx status;
  // A dangling link is still an entry of its folder.
  if (!StatxPath(path, true, &status) && !StatxPath(path, false, &status)) return false;
  data->name = name;
  data->isFolder = S_ISDIR(status.stx_mode);
  data->size = status.stx_size;
  data->attributes = AttributesOf(status.stx_mode);
  data->times = TimesFromStatx(status);
  return true;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat status;
  // Anything that is not a folder counts, pipes and devices included; a dangling link counts as
  // missing.
  return StatPath(path, &status) && !S_ISDIR(status.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat status;
  return StatPath(path, &status) && S_ISDIR(status.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat status;
  // lstat does not follow links, so a dangling link still exists here.
  return Check(::lstat(path.c_str(), &status));
}

bool DeleteFile(const std::string& path) { return Check(::unlink(path.c_str())); }

bool MoveFile(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Any other error, EEXIST among them, is final; Check(-1) saves the errno that renameat2 left.
  if (errno != EINVAL && errno != ENOSYS) return Check(-1);
  // Some file systems cannot rename without replacing; a hard link refuses
  // an existing name the same way.
  if (!Check(::link(from.c_str(), to.c_str()))) return false;
  if (Check(::unlink(from.c_str()))) return true;
  // The failed unlink's error is kept across the cleanup unlink, which may change errno, so the
  // caller sees why the move failed.
  const int error = LastError();
  ::unlink(to.c_str());
  SetLastError(error);
  return false;
}

bool CreateFolder(const std::string& path) { return Check(::mkdir(path.c_str(), 0777)); }

bool CreateFolders(const std::string& path) {
  if (path.empty()) {
    SetLastError(ENOENT);
    return false;
  }
  // The search starts at 1 so a leading '/' makes no empty first part: "/a/b" creates "/a", then
  // "/a/b". The npos pass covers the whole path even without a trailing slash.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return Check(-1);
    if (slash == std::string::npos) break;
  }
  // Also reached when the last part already existed, possibly as a file, which is why ENOTDIR is
  // set after the loop.
  if (FolderExists(path)) return true;
  SetLastError(ENOTDIR);
  return false;
}

uint32_t GetFileAttributes(const std::string& path) {
  struct stat status;
  return StatPath(path, &status) ? AttributesOf(status.st_mode) : INVALID_FILE_ATTRIBUTES;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
  struct stat status;
  if (!StatPath(path, &status)) return false;
  // Only the permission, setuid, setgid and sticky bits are passed on to chmod.
  mode_t mode = status.st_mode & 07777;
  // Read-only means nobody may write, so every write bit goes; writable again
  // gives back only the owner's.
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  // For example, 0664 made read-only becomes 0444, and made writable again becomes 0644, not 0664.
  return Check(::chmod(path.c_str(), mode));
}

std::vector<FindData> FindFiles(const std::string& pattern) {
  std::vector<FindData> found;
  const std::string last = pattern.substr(NameStartAsWritten(pattern));
  if (last.empty()) {
    SetLastError(ENOENT);
    return found;
  }
  // A pattern without '*' or '?' is described directly, giving at most one entry, without listing
  // its folder.
  if (last.find_first_of("*?") == std::string::npos) {
    FindData data;
    if (Describe(pattern, last, &data)) found.push_back(std::move(data));
    return found;
  }
  const std::string folder = FolderToOpen(pattern);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    SaveErrno();
    return found;
  }
  // readdir returns entries in no set order, hence the sort by name afterwards; entries that
  // cannot be described are left out.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !MatchesPattern(last, name)) continue;
    FindData data;
    if (Describe(JoinPath(folder, name), name, &data)) found.push_back(std::move(data));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const FindData& a, const FindData& b) { return a.name < b.name; });
  // An empty list after a successful listing sets ENOENT, whereas a failed opendir returns earlier
  // with its own saved error.
  if (found.empty()) SetLastError(ENOENT);
  return found;
}

bool MatchesPattern(const std::string& pattern, const std::string& name, bool ignoreCase) {
  // fnmatch alone would demand a dot, so "*.*" is answered before it. Without FNM_PERIOD, '*' also
  // matches names that start with a dot.
  if (pattern == "*.*") return true;
  return ::fnmatch(LiteralBrackets(pattern).c_str(), name.c_str(), ignoreCase ? FNM_CASEFOLD : 0) == 0;
}

}  // namespace qm::platform
