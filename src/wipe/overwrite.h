#pragma once
// The overwrite passes shared by every wipe in the process: the three pattern
// buffers, the pass count of the current wipe, and the routine that lays the
// patterns over regions of a file or of a volume.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/api.h"

namespace qm::wipe {

constexpr uint32_t kChunkSize = 65536;
constexpr int kPatternCount = 3;

// Where the passes land: a file being wiped, or the volume under it.
class CWipeTarget {
 public:
  virtual ~CWipeTarget() = default;
  // Both set the platform's last error when they fail.
  virtual bool WriteAt(uint64_t offset, const void* data, uint32_t size) = 0;
  // Returns once everything written so far is on the disk.
  virtual bool Sync() = 0;
};

struct Region {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Pattern 0 is all 0x00, 1 all 0xFF, 2 random bytes from a generator of the
// engine's own, seeded from the kernel; each is kChunkSize bytes, made on
// first use and kept for the life of the process.
QM_API const uint8_t* PatternBuffer(int index);
// Draws new random bytes into pattern 2.
void NewRandomPattern();

// The pass count of the current wipe; 0 means the configured "WIPE
// ITERATIONS", read when PassCount() is first asked after it.
void SetPassCount(uint32_t passes);
uint32_t PassCount();

// Called after each write with the bytes it wrote.
using ChunkDone = std::function<void(uint32_t)>;

// For each pass, with new random bytes in pattern 2, and within it for each
// pattern in order, writes the pattern over every region in writes of at most
// kChunkSize bytes, then syncs the target, so each pattern is on the disk
// before the next one starts. False at the first failed write or sync.
bool OverwriteRegions(CWipeTarget& target, const std::vector<Region>& regions,
                      const ChunkDone& done = {});

}  // namespace qm::wipe
