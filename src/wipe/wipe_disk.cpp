/*
 * Gives the wipe engine its view of the real disk. Find and List turn paths into WipeEntry records
 * through Lookup's lstat, OpenPlainFile opens only regular files without following links, and
 * CFileTarget wraps the opened file as the CWipeTarget that the overwrite passes write through.
 */
#include "wipe/wipe_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace qm::wipe {

namespace {

class CFileTarget : public CWipeTarget {
 public:
  explicit CFileTarget(platform::File file) : m_file(std::move(file)) {}

  // Each write seeks first, so writes may come at any offset and in any order.
  bool WriteAt(uint64_t offset, const void* data, uint32_t size) override {
    if (m_file.Seek(static_cast<int64_t>(offset), platform::SeekFrom::Begin) < 0) return false;
    return m_file.WriteExact(data, size);
  }
  bool Sync() override { return m_file.Flush(); }

 private:
  platform::File m_file;
};

}  // namespace

bool HasWildcard(const std::string& path) {
  return path.find_first_of("*?", platform::NameStartAsWritten(path)) != std::string::npos;
}

platform::File OpenPlainFile(const std::string& path, platform::Access access, platform::Share share) {
  // The name is resolved once, without following a final link; the file is
  // then opened again through that very resolution, which keeps the share
  // modes of the platform's open.
  const int handle = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) {
    platform::SaveErrno();
    return {};
  }
  struct stat status;
  // O_NOFOLLOW with O_PATH opens a final link as the link itself, so a link shows up here as
  // ELOOP.
  int error = ::fstat(handle, &status) != 0 ? errno : S_ISLNK(status.st_mode) ? ELOOP : 0;
  if (!error && !S_ISREG(status.st_mode)) error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
  platform::File file;
  if (!error) {
    // Reopening through /proc/self/fd reaches the inode that was already checked, even if the name
    // was replaced in between.
    file = platform::File::Open("/proc/self/fd/" + std::to_string(handle), access, share,
                                platform::Disposition::OpenExisting);
    if (!file.IsOpen()) error = platform::LastError();
  }
  ::close(handle);
  // The error is set after the close, so closing the handle cannot change it.
  if (error) platform::SetLastError(error);
  return file;
}

bool CWipeDisk::Lookup(const std::string& path, WipeEntry* entry) {
  if (!entry) {
    platform::SetLastError(EINVAL);
    return false;
  }
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) {
    platform::SaveErrno();
    return false;
  }
  *entry = WipeEntry{};
  entry->path = path;
  entry->size = static_cast<uint64_t>(status.st_size);
  entry->isFolder = S_ISDIR(status.st_mode);
  entry->isRegular = S_ISREG(status.st_mode);
  entry->isLink = S_ISLNK(status.st_mode);
  entry->links = static_cast<uint64_t>(status.st_nlink);
  if (entry->isLink) {
    std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
    // readlink writes no terminator, so the target is cut to the length it returns. A failed read
    // leaves linkTarget empty while Lookup still succeeds.
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length >= 0) entry->linkTarget.assign(target.data(), static_cast<size_t>(length));
  }
  return true;
}

bool CWipeDisk::List(const std::string& folder, std::vector<WipeEntry>* entries) {
  if (!entries) {
    platform::SetLastError(EINVAL);
    return false;
  }
  entries->clear();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    platform::SaveErrno();
    return false;
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on error; only errno, cleared first, tells the two
  // apart.
  errno = 0;
  while (const dirent* found = ::readdir(dir)) {
    const std::string name = found->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    platform::SetLastError(error);
    return false;
  }
  std::sort(names.begin(), names.end());
  WipeEntry entry;
  // A name that went away since the folder was read is no longer there to wipe.
  for (const std::string& name : names)
    if (Lookup(platform::JoinPath(folder, name), &entry)) entries->push_back(entry);
  return true;
}

std::vector<WipeEntry> CWipeDisk::Find(const std::string& path) {
  std::vector<WipeEntry> entries;
  WipeEntry entry;
  // An existing name is that entry alone, even when it holds '*' or '?':
  // Linux names may, and a named file must never reach other files.
  if (Lookup(path, &entry)) {
    entries.push_back(entry);
    return entries;
  }
  // Only a missing name that holds a wildcard falls back to matching. Other failures, such as a
  // denied lookup, give no entries.
  if (platform::LastError() != ENOENT || !HasWildcard(path)) return entries;
  const std::string prefix = path.substr(0, platform::NameStartAsWritten(path));
  for (const platform::FindData& found : platform::FindFiles(path))
    if (Lookup(prefix + found.name, &entry)) entries.push_back(entry);
  return entries;
}

std::unique_ptr<CWipeTarget> CWipeDisk::OpenForOverwrite(const std::string& path) {
  platform::File file = OpenPlainFile(path, platform::Access::Write, platform::Share::ReadWrite);
  if (!file.IsOpen()) return nullptr;
  return std::make_unique<CFileTarget>(std::move(file));
}

bool CWipeDisk::Rename(const std::string& from, const std::string& to) { return platform::MoveFile(from, to); }

bool CWipeDisk::Delete(const std::string& path) { return platform::DeleteFile(path); }

CWipeDisk& SystemDisk() {
  static CWipeDisk disk;
  return disk;
}

}  // namespace qm::wipe
