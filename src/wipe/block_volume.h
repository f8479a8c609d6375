#pragma once
// What "the volume" under a file is: the place where the file's physical
// extents can be overwritten directly.
#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "platform/api.h"
#include "wipe/overwrite.h"

namespace qm::wipe {

class CVolumeSource {
 public:
  virtual ~CVolumeSource() = default;
  // The volume holding the open file, ready for writing at the offsets its
  // extents give; null when it cannot be had. The source keeps ownership.
  virtual CWipeTarget* VolumeFor(int fd) = 0;
};

// A block device, or an image file standing in for one, written at byte
// offsets; a write that would pass its end fails and writes nothing.
class QM_API CVolumeTarget : public CWipeTarget {
 public:
  // Takes ownership of `fd`.
  CVolumeTarget(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
  ~CVolumeTarget() override;
  CVolumeTarget(const CVolumeTarget&) = delete;
  CVolumeTarget& operator=(const CVolumeTarget&) = delete;

  bool WriteAt(uint64_t offset, const void* data, uint32_t size) override;
  bool Sync() override;

 private:
  int m_fd;
  uint64_t m_size;
};

// The block device of the file's file system. Only file systems whose
// extents are byte offsets on that one device qualify (ext2/3/4, and XFS
// for files outside its realtime section); others would send the writes to
// the wrong blocks. The device is kept open for later files on it; after a
// failed open the next file tries again.
class CBlockVolumes : public CVolumeSource {
 public:
  CWipeTarget* VolumeFor(int fd) override;

 private:
  dev_t m_device = 0;
  std::unique_ptr<CVolumeTarget> m_volume;
};

CVolumeSource& SystemVolumes();

}  // namespace qm::wipe
