#include "wipe/wipe_disk.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/system_error.h"

namespace qm::wipe {

namespace {

class CFileTarget : public CWipeTarget {
 public:
  explicit CFileTarget(platform::File file) : m_file(std::move(file)) {}

  bool WriteAt(uint64_t offset, const void* data, uint32_t size) override {
    if (m_file.Seek(static_cast<int64_t>(offset), platform::SeekFrom::Begin) < 0) return false;
    return m_file.WriteExact(data, size);
  }
  bool Sync() override { return m_file.Flush(); }

 private:
  platform::File m_file;
};

}  // namespace

bool CWipeDisk::Lookup(const std::string& path, WipeEntry* entry) {
  if (!entry) {
    platform::SetLastError(EINVAL);
    return false;
  }
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    platform::SaveErrno();
    return false;
  }
  entry->path = path;
  entry->size = static_cast<uint64_t>(status.st_size);
  entry->isFolder = S_ISDIR(status.st_mode);
  entry->isRegular = S_ISREG(status.st_mode);
  return true;
}

std::vector<WipeEntry> CWipeDisk::Find(const std::string& path) {
  std::vector<WipeEntry> entries;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A name without '*' is one file, even when it holds a '?': Linux names
  // may, and a literal name must never reach other files.
  if (path.find('*', nameStart) == std::string::npos) {
    WipeEntry entry;
    if (Lookup(path, &entry)) entries.push_back(entry);
    return entries;
  }
  const std::string prefix = path.substr(0, nameStart);
  for (const platform::FindData& found : platform::FindFiles(path)) {
    WipeEntry entry;
    if (Lookup(prefix + found.name, &entry)) entries.push_back(entry);
  }
  return entries;
}

std::unique_ptr<CWipeTarget> CWipeDisk::OpenForOverwrite(const std::string& path) {
  platform::File file = platform::File::Open(path, platform::Access::Write, platform::Share::ReadWrite,
                                             platform::Disposition::OpenExisting);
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
