/*
 * Gives DiskIo's default methods, each passing straight to its system call, plus a process-wide
 * atomic slot that lets Disk() return a replacement installed by a test.
 */
#include "platform/disk_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace qm::platform {

namespace {

std::atomic<DiskIo*>& Installed() {
  // A function-local static is initialised on first use, whatever the order of static
  // construction.
  static std::atomic<DiskIo*> installed{nullptr};
  return installed;
}

}  // namespace

ssize_t DiskIo::Write(int fd, const void* bytes, size_t size) { return ::write(fd, bytes, size); }

ssize_t DiskIo::Pwrite(int fd, const void* bytes, size_t size, off_t offset) {
  return ::pwrite(fd, bytes, size, offset);
}

ssize_t DiskIo::CopyRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size) {
  // copy_file_range takes loff_t pointers, so the offsets go through locals and are written back
  // after the call whatever its result.
  loff_t in = *fromOffset, out = *toOffset;
  const ssize_t copied = ::copy_file_range(from, &in, to, &out, size, 0);
  *fromOffset = off_t(in);
  *toOffset = off_t(out);
  return copied;
}

int DiskIo::Truncate(int fd, off_t size) { return ::ftruncate(fd, size); }

int DiskIo::DataSync(int fd) { return ::fdatasync(fd); }

int DiskIo::SyncFolder(const std::string& folder) {
  // An empty folder means the current directory, so a bare file name syncs ".".
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = ::fsync(fd);
  // close may change errno, so fsync's errno is saved and restored for the caller.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return result;
}

int DiskIo::Rename(const std::string& from, const std::string& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

int DiskIo::Link(const std::string& from, const std::string& to) { return ::link(from.c_str(), to.c_str()); }

int DiskIo::LinkOpen(int fd, const std::string& to) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // Linking /proc/self/fd/N with AT_SYMLINK_FOLLOW names the open file itself. EEXIST means the
  // target name is taken, which the fallback could not change, so the call returns at once.
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return -1;
  // Without /proc, the descriptor itself (needs CAP_DAC_READ_SEARCH).
  return ::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
}

int DiskIo::Unlink(const std::string& path) { return ::unlink(path.c_str()); }

DiskIo& Disk() {
  static DiskIo system;
  // The slot is read on every call, so SetDisk takes effect for the next operation.
  DiskIo* installed = Installed().load();
  return installed ? *installed : system;
}

// Returns the replaced instance so ScopedDisk can restore it.
DiskIo* SetDisk(DiskIo* io) { return Installed().exchange(io); }

}  // namespace qm::platform
