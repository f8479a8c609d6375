#pragma once
// The cluster scan: for a file whose old contents an overwrite through its
// handle might miss, overwrite its own blocks on the volume itself.
#include <cstdint>
#include <string>

namespace qm::wipe {

class CExtentSource;
class CVolumeSource;

enum class ScanOutcome {
  NotNeeded,    // overwriting through the file reaches every old block
  Overwritten,  // every block of the file was overwritten on the volume
  Incomplete,   // the file system may keep blocks that were not overwritten
};

// Opens the file as the wipe does, lists its extents (synced first) and,
// when they call for it and the volume can be had, lays the passes over every
// extent that belongs to the file alone; an extent shared with other files is
// never written. A file that cannot be opened is left to the normal wipe,
// whose open reports it.
ScanOutcome ClusterScan(const std::string& path, uint64_t size, CExtentSource& extents,
                        CVolumeSource& volumes);

}  // namespace qm::wipe
