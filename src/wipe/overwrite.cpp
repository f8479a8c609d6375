#include "wipe/overwrite.h"

#include <cryptopp/osrng.h>

#include <algorithm>
#include <array>

#include "config/qm_registry.h"

namespace qm::wipe {

namespace {

using Buffer = std::array<uint8_t, kChunkSize>;

// The random pattern has a generator of its own, seeded from the kernel: a
// pattern drawn from rand() would be guessable from the time and would
// reseed the host program's own sequence.
struct Patterns {
  Buffer buffers[kPatternCount];
  CryptoPP::AutoSeededRandomPool generator;

  Patterns() {
    buffers[0].fill(0x00);
    buffers[1].fill(0xFF);
    Refresh();
  }
  void Refresh() { generator.GenerateBlock(buffers[2].data(), buffers[2].size()); }
};

Patterns& ThePatterns() {
  static Patterns patterns;
  return patterns;
}

// Process-wide, like the buffers: two wipes must never run at once.
uint32_t g_passCount = 0;

bool WritePattern(CWipeTarget& target, const Region& region, const uint8_t* pattern,
                  const ChunkDone& done) {
  for (uint64_t written = 0; written < region.length;) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, region.length - written));
    if (!target.WriteAt(region.offset + written, pattern, piece)) return false;
    written += piece;
    if (done) done(piece);
  }
  return true;
}

}  // namespace

const uint8_t* PatternBuffer(int index) {
  if (index < 0 || index >= kPatternCount) return nullptr;
  return ThePatterns().buffers[index].data();
}

void NewRandomPattern() { ThePatterns().Refresh(); }

void SetPassCount(uint32_t passes) { g_passCount = passes; }

uint32_t PassCount() {
  if (g_passCount == 0) g_passCount = static_cast<uint32_t>(CQMRegistry().GetWipeIterations());
  return g_passCount;
}

bool OverwriteRegions(CWipeTarget& target, const std::vector<Region>& regions, const ChunkDone& done) {
  const uint32_t passes = PassCount();
  for (uint32_t pass = 0; pass < passes; ++pass) {
    NewRandomPattern();
    for (int pattern = 0; pattern < kPatternCount; ++pattern) {
      for (const Region& region : regions)
        if (!WritePattern(target, region, PatternBuffer(pattern), done)) return false;
      if (!target.Sync()) return false;
    }
  }
  return true;
}

}  // namespace qm::wipe
