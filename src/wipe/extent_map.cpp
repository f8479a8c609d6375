#include "wipe/extent_map.h"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/system_error.h"

namespace qm::wipe {

namespace {

constexpr uint64_t kZfsMagic = 0x2FC12FC1;
constexpr uint64_t kBcachefsMagic = 0xCA451A4E;

// Extents whose data is not laid out plainly in blocks of this file alone.
constexpr uint32_t kSpecialFlags = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_ENCODED |
                                   FIEMAP_EXTENT_DATA_ENCRYPTED | FIEMAP_EXTENT_NOT_ALIGNED |
                                   FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL |
                                   FIEMAP_EXTENT_SHARED;
// Extents that must never be written on the volume: shared blocks hold other
// files' data, an encoded extent is shorter on disk than its length, inline
// and tail data sit among metadata or other files, and an unplaced extent
// has no real physical offset.
constexpr uint32_t kForeignFlags = kSpecialFlags & ~FIEMAP_EXTENT_DATA_ENCRYPTED;

constexpr uint32_t kBatch = 256;

bool Unsupported(int error) { return error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS; }

}  // namespace

bool KeepsOldBlocks(uint64_t fsType) {
  switch (fsType) {
    case BTRFS_SUPER_MAGIC:
    case NILFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case kZfsMagic:
    case kBcachefsMagic:
      return true;
    default:
      return false;
  }
}

bool HasHoles(const ExtentMap& map, uint64_t size) {
  uint64_t covered = 0;
  for (const Extent& extent : map.extents) {
    if (extent.logical > covered) return true;
    covered = std::max(covered, extent.logical + extent.length);
  }
  return covered < size;
}

bool OwnBlocks(const Extent& extent) { return (extent.flags & kForeignFlags) == 0; }

bool NeedsClusterScan(const ExtentMap& map, uint64_t size) {
  if (KeepsOldBlocks(map.fsType)) return true;
  if (!map.listed) return false;
  for (const Extent& extent : map.extents)
    if (extent.flags & kSpecialFlags) return true;
  return HasHoles(map, size);
}

bool CFiemapExtents::Query(int fd, ExtentMap* map) {
  if (fd < 0 || !map) {
    platform::SetLastError(EINVAL);
    return false;
  }
  *map = ExtentMap{};
  struct statfs fsInfo;
  if (::fstatfs(fd, &fsInfo) != 0) {
    platform::SaveErrno();
    return false;
  }
  map->fsType = static_cast<uint64_t>(fsInfo.f_type);

  std::vector<uint8_t> buffer(sizeof(struct fiemap) + kBatch * sizeof(struct fiemap_extent));
  auto* request = reinterpret_cast<struct fiemap*>(buffer.data());
  uint64_t start = 0;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), 0);
    request->fm_start = start;
    request->fm_length = FIEMAP_MAX_OFFSET - start;
    request->fm_flags = FIEMAP_FLAG_SYNC;
    request->fm_extent_count = kBatch;
    if (::ioctl(fd, FS_IOC_FIEMAP, request) != 0) {
      if (Unsupported(errno)) return true;
      platform::SaveErrno();
      return false;
    }
    map->listed = true;
    const uint32_t count = request->fm_mapped_extents;
    for (uint32_t i = 0; i < count; ++i) {
      const struct fiemap_extent& found = request->fm_extents[i];
      map->extents.push_back({found.fe_logical, found.fe_physical, found.fe_length, found.fe_flags});
    }
    if (count == 0 || (request->fm_extents[count - 1].fe_flags & FIEMAP_EXTENT_LAST)) return true;
    const struct fiemap_extent& last = request->fm_extents[count - 1];
    const uint64_t next = last.fe_logical + last.fe_length;
    if (next <= start) return true;  // an empty extent would ask the same again
    start = next;
  }
}

CExtentSource& SystemExtents() {
  static CFiemapExtents extents;
  return extents;
}

}  // namespace qm::wipe
