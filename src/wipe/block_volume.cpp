/*
 * Opens the block device under a file so its extents can be overwritten at their physical offsets.
 * VolumeFor checks the file system, finds the device's /dev node through sysfs, and keeps the last
 * device open as a CVolumeTarget that checks every write against the device size.
 */
#include "wipe/block_volume.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/system_error.h"

namespace qm::wipe {

namespace {

// Extents of these file systems are byte offsets on their block device.
bool MapsOntoDevice(int fd) {
  struct statfs fsInfo;
  if (::fstatfs(fd, &fsInfo) != 0) return false;
  if (fsInfo.f_type == EXT4_SUPER_MAGIC) return true;
  if (fsInfo.f_type != XFS_SUPER_MAGIC) return false;
  struct fsxattr attributes = {};
  // ext2, ext3 and ext4 share one magic number. An XFS file flagged realtime lies on a separate
  // realtime device, and a failed attribute query also rejects the file.
  return ::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0 && (attributes.fsx_xflags & FS_XFLAG_REALTIME) == 0;
}

// "/dev/NAME" of a block device number, from its sysfs entry.
std::string DeviceNode(dev_t device) {
  std::ifstream uevent("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                       std::to_string(minor(device)) + "/uevent");
  for (std::string line; std::getline(uevent, line);)
    if (line.rfind("DEVNAME=", 0) == 0 && line.size() > 8) return "/dev/" + line.substr(8);
  return {};
}

std::unique_ptr<CVolumeTarget> OpenDevice(dev_t device) {
  const std::string node = DeviceNode(device);
  if (node.empty()) return nullptr;
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  uint64_t size = 0;
  // The node must be the very device the file lives on.
  if (::fstat(fd, &status) != 0 || !S_ISBLK(status.st_mode) || status.st_rdev != device ||
      ::ioctl(fd, BLKGETSIZE64, &size) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<CVolumeTarget>(fd, size);
}

}  // namespace

CVolumeTarget::~CVolumeTarget() {
  if (m_fd >= 0) ::close(m_fd);
}

bool CVolumeTarget::WriteAt(uint64_t offset, const void* data, uint32_t size) {
  // The check subtracts instead of adding, so offset plus size cannot overflow. With a size of
  // 100, offset 90 and 20 bytes, 20 > 10 fails before anything is written.
  if (offset > m_size || size > m_size - offset) {
    platform::SetLastError(EINVAL);
    return false;
  }
  const char* bytes = static_cast<const char*>(data);
  for (uint32_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(m_fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns zero bytes becomes EIO, so the loop cannot spin forever.
      if (n == 0) errno = EIO;
      platform::SaveErrno();
      return false;
    }
    done += static_cast<uint32_t>(n);
  }
  return true;
}

bool CVolumeTarget::Sync() {
  if (::fsync(m_fd) == 0) return true;
  platform::SaveErrno();
  return false;
}

CWipeTarget* CBlockVolumes::VolumeFor(int fd) {
  struct stat status;
  // A major number of 0 is an unnamed device with no block device behind it.
  if (fd < 0 || ::fstat(fd, &status) != 0 || major(status.st_dev) == 0 || !MapsOntoDevice(fd)) return nullptr;
  if (m_volume && m_device == status.st_dev) return m_volume.get();
  m_volume = OpenDevice(status.st_dev);
  // The number is reset on failure, so the next call opens the device again instead of matching a
  // null volume. Assigning a new volume closes the previous one.
  m_device = m_volume ? status.st_dev : 0;
  return m_volume.get();
}

CVolumeSource& SystemVolumes() {
  static CBlockVolumes volumes;
  return volumes;
}

}  // namespace qm::wipe
