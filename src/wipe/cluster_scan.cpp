#include "wipe/cluster_scan.h"

#include <cerrno>
#include <vector>

#include "platform/file.h"
#include "platform/notices.h"
#include "platform/system_error.h"
#include "wipe/block_volume.h"
#include "wipe/extent_map.h"
#include "wipe/overwrite.h"
#include "wipe/wipe_disk.h"
#include "wipe/wipe_error.h"

namespace qm::wipe {

namespace {

// The scan opens the file as the wipe itself does (for writing, sharing read
// and write): a file its owner may write but not read is still wiped, and a
// file held open elsewhere fails at the wipe's own open with the wipe's own
// text. Listing extents and syncing need no read access.
platform::File OpenAsTheWipe(const std::string& path) {
  return OpenPlainFile(path, platform::Access::Write, platform::Share::ReadWrite);
}

// Overwrites the extents that belong to the file alone; true when those were
// all of them and every write reached the volume.
bool OverwriteOwnExtents(CWipeTarget& volume, const ExtentMap& map) {
  std::vector<Region> regions;
  bool complete = true;
  for (const Extent& extent : map.extents) {
    if (OwnBlocks(extent))
      regions.push_back({extent.physical, extent.length});
    else
      complete = false;
  }
  if (!regions.empty() && !OverwriteRegions(volume, regions)) return false;
  return complete;
}

}  // namespace

ScanOutcome ClusterScan(const std::string& path, uint64_t size, CExtentSource& extents, CVolumeSource& volumes) {
  platform::File file = OpenAsTheWipe(path);
  // Nothing is known of the blocks; the normal wipe opens the file the same
  // way and reports why it cannot.
  if (!file.IsOpen()) return ScanOutcome::Incomplete;
  ExtentMap map;
  if (!extents.Query(file.Fd(), &map)) {
    const int error = platform::LastError();
    if (error != EINVAL) platform::Notices().Output("Scanning file: " + platform::ErrorText(error) + "\n");
    return ScanOutcome::Incomplete;
  }
  if (!NeedsClusterScan(map, size)) return ScanOutcome::NotNeeded;
  // Without a listing nothing tells where the old blocks are.
  if (!map.listed) return ScanOutcome::Incomplete;
  const bool keepsOld = KeepsOldBlocks(map.fsType);
  // A file made of holes only has no data on the disk to reach.
  if (map.extents.empty() && !keepsOld) return ScanOutcome::NotNeeded;
  CWipeTarget* volume = volumes.VolumeFor(file.Fd());
  if (!volume || !OverwriteOwnExtents(*volume, map) || keepsOld) return ScanOutcome::Incomplete;
  return ScanOutcome::Overwritten;
}

}  // namespace qm::wipe
