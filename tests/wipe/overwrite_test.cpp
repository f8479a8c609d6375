// The pattern buffers, the pass count and the overwrite passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "platform/system_error.h"
#include "support/test_env.h"
#include "wipe/overwrite.h"
#include "wipe_fakes.h"

using qm::wipe::CWipeTarget;
using qm::wipe::kChunkSize;
using qm::wipe::OverwriteRegions;
using qm::wipe::PatternBuffer;
using qm::wipe::Region;
using qm::wipe::SetPassCount;
using wipetest::PatternBytes;
using wipetest::WriteRecord;

namespace {

// Bytes in memory; records writes and syncs, and fails one of them on demand.
class MemoryTarget : public CWipeTarget {
 public:
  // Every byte starts as 'x', so any byte the overwrite does not reach stays visible.
  explicit MemoryTarget(size_t size) : bytes(size, 'x') {}

  bool WriteAt(uint64_t offset, const void* data, uint32_t size) override {
    // The write whose zero-based index equals failWriteAt fails with EIO and is not recorded. The
    // default -1 never matches.
    if (static_cast<int>(writes.size()) == failWriteAt) {
      qm::platform::SetLastError(EIO);
      return false;
    }
    writes.push_back({offset, size});
    // The log keeps 'w' for each write and 's' for each sync in call order; the tests compare it
    // as a string.
    log += 'w';
    std::copy_n(static_cast<const char*>(data), size, bytes.begin() + offset);
    return true;
  }
  bool Sync() override {
    log += 's';
    // syncs counts from 1, so the default failSyncAt of 0 never fails. A value of 2 fails the
    // second sync.
    return ++syncs != failSyncAt;
  }

  std::string bytes;
  std::vector<WriteRecord> writes;
  std::string log;
  int syncs = 0;
  int failWriteAt = -1;
  int failSyncAt = 0;
};

}  // namespace

TEST(PatternBuffers, HoldZerosOnesAndOneFixedPseudoRandomPattern) {
  const std::string zeros(kChunkSize, '\0'), ones(kChunkSize, '\xFF');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(PatternBuffer(0)), kChunkSize), zeros);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(PatternBuffer(1)), kChunkSize), ones);
  const uint8_t* random = PatternBuffer(2);
  EXPECT_EQ(random, PatternBuffer(2)) << "made once for the process";
  // If every byte equalled random[0], the count would reach kChunkSize. Anything less shows the
  // buffer is not one repeated byte.
  EXPECT_NE(std::count(random, random + kChunkSize, random[0]), static_cast<long>(kChunkSize));
  EXPECT_EQ(PatternBuffer(-1), nullptr);
  EXPECT_EQ(PatternBuffer(3), nullptr);
}

TEST(PatternBuffers, TheRandomPatternIsNewForEveryPass) {
  class PatternTarget : public CWipeTarget {
   public:
    bool WriteAt(uint64_t, const void* data, uint32_t size) override {
      written.emplace_back(static_cast<const char*>(data), size);
      return true;
    }
    bool Sync() override { return true; }
    std::vector<std::string> written;
  };
  // Three passes of three patterns over one 4096-byte region give 9 writes. The third write of
  // each pass, indexes 2, 5 and 8, carries the random pattern.
  SetPassCount(3);
  PatternTarget target;
  ASSERT_TRUE(OverwriteRegions(target, {{0, 4096}}));
  ASSERT_EQ(target.written.size(), 9u);
  const std::string first = target.written[2], second = target.written[5], third = target.written[8];
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_NE(first, third);
  EXPECT_EQ(third, PatternBytes(2, 4096)) << "the last pass's pattern is the one kept";
  for (const std::string* pattern : {&first, &second, &third})
    EXPECT_NE(std::count(pattern->begin(), pattern->end(), (*pattern)[0]), 4096);
}

// The host program's rand() sequence is its own: the engine neither seeds
// nor draws from it. Run in a process of its own, where the patterns are
// made for the first time.
void WipeBetweenTwoDrawsOfRand() {
  // rand() is seeded, two values are drawn, and it is seeded again so the sequence restarts. If
  // the overwrite neither seeds nor draws, the next two draws match first and second, and the
  // process exits with 0.
  std::srand(1234);
  const int first = std::rand();
  const int second = std::rand();
  std::srand(1234);
  SetPassCount(2);
  MemoryTarget target(100);
  const bool wrote = OverwriteRegions(target, {{0, 100}});
  std::exit(wrote && std::rand() == first && std::rand() == second ? 0 : 1);
}

TEST(PatternBuffersDeathTest, LeaveTheHostsRandSequenceAlone) {
  // The "threadsafe" death-test style runs the test in a freshly started child process, where the
  // patterns have not been made yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WipeBetweenTwoDrawsOfRand(), testing::ExitedWithCode(0), "");
}

// Two passes of three patterns make 6 rounds. Each round writes 65536 bytes, then 100000 - 65536 =
// 34464, then the 10-byte region, then syncs: "wwws" six times. The callback is told 6 × 100010 =
// 600060 bytes.
TEST(OverwriteRegions, LaysEachPatternOverEveryRegionAndSyncsBeforeTheNext) {
  SetPassCount(2);
  MemoryTarget target(200000);
  const std::vector<Region> regions = {{0, 100000}, {150000, 10}};
  uint64_t reported = 0;
  ASSERT_TRUE(OverwriteRegions(target, regions, [&](uint32_t bytes) { reported += bytes; }));

  std::vector<WriteRecord> expected;
  for (int round = 0; round < 2 * 3; ++round)
    expected.insert(expected.end(), {{0, 65536}, {65536, 34464}, {150000, 10}});
  EXPECT_EQ(target.writes, expected);
  EXPECT_EQ(target.log, "wwwswwwswwwswwwswwwswwws");
  EXPECT_EQ(reported, 6u * 100010u);
  // The last pattern is the one left on the disk; nothing outside is touched.
  EXPECT_EQ(target.bytes.substr(0, 100000), PatternBytes(2, 100000));
  EXPECT_EQ(target.bytes.substr(150000, 10), PatternBytes(2, 10));
  EXPECT_EQ(target.bytes.substr(100000, 50000), std::string(50000, 'x'));
  EXPECT_EQ(target.bytes.substr(150010), std::string(49990, 'x'));
}

// A 70000-byte region is written as 65536 + 4464, two writes per pattern. A failure at write 0
// logs nothing. Write 3 gives "wwsw", and the second sync gives "wwswws". Nothing is written after
// the failure.
TEST(OverwriteRegions, StopsAtTheFirstFailure) {
  struct Case {
    int failWriteAt, failSyncAt;
    const char* log;
  } cases[] = {
      {0, 0, ""},
      {3, 0, "wwsw"},   // a write in the second pattern
      {-1, 2, "wwswws"},  // the second sync
  };
  for (const Case& c : cases) {
    SetPassCount(3);
    MemoryTarget target(70000);
    target.failWriteAt = c.failWriteAt;
    target.failSyncAt = c.failSyncAt;
    EXPECT_FALSE(OverwriteRegions(target, {{0, 70000}}));
    EXPECT_EQ(target.log, c.log);
  }
}

class PassCountTest : public qmtest::ProfileTest {};

// SetPassCount(0) reads the count from the profile at that moment. A later registry change is
// picked up only by the next SetPassCount(0). A nonzero count is used as given.
TEST_F(PassCountTest, ZeroTakesTheConfiguredCountAndOthersAreUsedAsGiven) {
  SetPassCount(0);
  EXPECT_EQ(qm::wipe::PassCount(), 3u) << "a fresh profile's default";
  ASSERT_TRUE(CQMRegistry().WriteDWORD(encreg::szDwWipeIterations, 5, nullptr));
  EXPECT_EQ(qm::wipe::PassCount(), 3u) << "known for the current wipe";
  SetPassCount(0);
  EXPECT_EQ(qm::wipe::PassCount(), 5u);
  SetPassCount(7);
  EXPECT_EQ(qm::wipe::PassCount(), 7u);
}

// Zero passes would delete a file without overwriting it at all.
TEST_F(PassCountTest, AConfiguredCountOutsideOneToNinetyNineIsReadAsThree) {
  // The stored values 0, 100 and 4294967295 each come back as 3, while the bounds 1 and 99 are
  // kept.
  for (const auto& [stored, used] : {std::pair{0ul, 3u}, {1ul, 1u}, {99ul, 99u}, {100ul, 3u}, {4294967295ul, 3u}}) {
    ASSERT_TRUE(CQMRegistry().WriteDWORD(encreg::szDwWipeIterations, stored, nullptr));
    SetPassCount(0);
    EXPECT_EQ(qm::wipe::PassCount(), used) << stored;
  }
}
