#pragma once
// The writes, cuts, syncs and name changes through which an archive changes.
// The archive code issues them here, so a test can record their order and
// rebuild every state a power failure could leave on the disk; the default
// hands each straight to the system. Each call returns what the system call
// would, with errno set on failure.
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/api.h"

namespace qm::platform {

class QM_API DiskIo {
 public:
  virtual ~DiskIo() = default;
  // At the file position, moving it on.
  virtual ssize_t Write(int fd, const void* bytes, size_t size);
  virtual ssize_t Pwrite(int fd, const void* bytes, size_t size, off_t offset);
  // copy_file_range: the kernel copies, both offsets move on.
  virtual ssize_t CopyRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size);
  virtual int Truncate(int fd, off_t size);
  // fdatasync: the file's bytes and size reach the disk.
  virtual int DataSync(int fd);
  // The names made, changed or removed in `folder` reach the disk.
  virtual int SyncFolder(const std::string& folder);
  // renameat2 with `flags` (RENAME_NOREPLACE or 0).
  virtual int Rename(const std::string& from, const std::string& to, unsigned flags);
  virtual int Link(const std::string& from, const std::string& to);
  // Gives the open file `fd`, nameless (O_TMPFILE) or not, the new name `to`.
  virtual int LinkOpen(int fd, const std::string& to);
  virtual int Unlink(const std::string& path);
};

// The one in force: the system's unless a test installed another.
QM_API DiskIo& Disk();
// Installs `io` (null for the system's) and returns the one it replaces.
QM_API DiskIo* SetDisk(DiskIo* io);

class ScopedDisk {
 public:
  explicit ScopedDisk(DiskIo& io) : m_previous(SetDisk(&io)) {}
  ~ScopedDisk() { SetDisk(m_previous); }
  ScopedDisk(const ScopedDisk&) = delete;
  ScopedDisk& operator=(const ScopedDisk&) = delete;

 private:
  DiskIo* m_previous;
};

}  // namespace qm::platform
