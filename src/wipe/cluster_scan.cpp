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

platform::File OpenAlone(const std::string& path) {
  platform::File file = OpenPlainFile(path, platform::Access::Read, platform::Share::None);
  if (!file.IsOpen()) {
    const int error = platform::LastError();
    platform::Notices().Output("\nError opening " + path + " for compressed file scan: ");
    RaiseWipeError(path, error);
  }
  return file;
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
  platform::File file = OpenAlone(path);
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
