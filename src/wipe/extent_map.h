#pragma once
// Where a file's data lies on its volume, as the file system reports it, and
// what that says about overwriting the file in place.
#include <cstdint>
#include <vector>

namespace qm::wipe {

struct Extent {
  uint64_t logical = 0;   // byte offset in the file
  uint64_t physical = 0;  // byte offset on the volume
  uint64_t length = 0;
  uint32_t flags = 0;     // FIEMAP_EXTENT_* bits
};

struct ExtentMap {
  uint64_t fsType = 0;  // statfs f_type of the file system holding the file
  bool listed = false;  // false when the file system cannot list extents
  std::vector<Extent> extents;
};

// File systems that write changed data to new blocks (copy on write, or a
// log), so that earlier versions of a file's blocks may stay on the disk.
bool KeepsOldBlocks(uint64_t fsType);
// Whether parts of the first `size` bytes have no extent.
bool HasHoles(const ExtentMap& map, uint64_t size);
// The extent's blocks hold this file's data alone, at `physical` and for the
// full length, so writing them on the volume touches nothing else.
bool OwnBlocks(const Extent& extent);
// Whether overwriting the file through its handle might leave its old
// contents elsewhere: compressed, encrypted, shared, inline or unplaced
// extents, holes, or a file system that keeps old blocks.
bool NeedsClusterScan(const ExtentMap& map, uint64_t size);

// Where the extents come from.
class CExtentSource {
 public:
  virtual ~CExtentSource() = default;
  // Fills `map` for the open file. A file system that cannot list extents is
  // no failure (the map says so); false with the last error set otherwise.
  virtual bool Query(int fd, ExtentMap* map) = 0;
};

// FS_IOC_FIEMAP, with the file's data synced first so that no extent is
// still waiting for its place.
class CFiemapExtents : public CExtentSource {
 public:
  bool Query(int fd, ExtentMap* map) override;
};

CExtentSource& SystemExtents();

}  // namespace qm::wipe
