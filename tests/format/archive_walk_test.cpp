// The archive walk and the whole-entry checksum with the format alone: every
// entry in order with its offset, the first damaged entry stopping the walk
// with code 54, and the progress sink pumped as the bytes go by, a cancel
// stopping either with code 56.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "engine/format/archive_scan.h"
#include "engine/format/entry_header.h"
#include "format_fixture.h"
#include "platform/file.h"
#include "support/deadline.h"
#include "support/test_env.h"

namespace {

using namespace formattest;
using namespace qm::engine;
using qm::platform::File;

File OpenRead(const std::string& path) {
  return File::Open(path, qm::platform::Access::Read, qm::platform::Share::ReadWrite,
                    qm::platform::Disposition::OpenExisting);
}

struct Walked {
  uint64_t offset;
  uint32_t headerLength;
  std::string name;
};

class ArchiveWalkTest : public ::testing::Test {
 protected:
  // An archive of `sizes.size()` entries named e0, e1, ... with that much data each.
  std::string Build(const std::vector<size_t>& sizes, bool keyBased = false) {
    std::string archive;
    for (size_t i = 0; i < sizes.size(); ++i) {
      m_offsets.push_back(archive.size());
      archive += Entry(m_keyed, "dir\\e" + std::to_string(i), RandomBytes(sizes[i], uint32_t(i)), keyBased);
    }
    return archive;
  }

  // Walks `bytes` as an archive; the code that stopped it, or -1 at its end.
  // A walk that hangs fails the test.
  int Walk(const std::string& bytes, std::vector<Walked>& walked, qm::progress::Sink* progress = nullptr) {
    File file = OpenRead(m_dir.Write("walk.qma", bytes));
    ArchiveWalk walk(file, bytes.size(), m_keyed.Cipher(), progress);
    return CodeOf([&] {
      qmtest::WithinDeadline(
          [&] {
            while (walk.Next()) walked.push_back({walk.Offset(), walk.HeaderLength(), walk.Header().name});
          },
          "walking a damaged archive");
    });
  }

  KeyedEngine m_keyed{3};
  qmtest::TempDir m_dir;
  std::vector<uint64_t> m_offsets;
};

TEST_F(ArchiveWalkTest, WalksEveryEntryInOrder) {
  for (const bool keyBased : {false, true}) {
    m_offsets.clear();
    const std::string archive = Build({0, 10, 70000, 3}, keyBased);
    std::vector<Walked> walked;
    EXPECT_EQ(Walk(archive, walked), -1);
    ASSERT_EQ(walked.size(), 4u);
    for (size_t i = 0; i < walked.size(); ++i) {
      EXPECT_EQ(walked[i].offset, m_offsets[i]);
      EXPECT_EQ(walked[i].name, "dir\\e" + std::to_string(i));
      EXPECT_EQ(walked[i].headerLength, kHeaderBase + (keyBased ? kKeyIdSize : 0) + walked[i].name.size());
    }
  }
  std::vector<Walked> none;
  EXPECT_EQ(Walk("", none), -1);
  EXPECT_TRUE(none.empty());
}

TEST_F(ArchiveWalkTest, TheFirstDamagedEntryStopsTheWalk) {
  const std::string archive = Build({100, 500000, 100});
  struct Damage {
    const char* what;
    std::string bytes;
    size_t walkedBefore;
    int code;
  };
  std::string flipped = archive;
  flipped[m_offsets[1] + 200000] ^= 0x10;
  std::string longer = archive;
  PutU32(reinterpret_cast<uint8_t*>(longer.data()) + m_offsets[2] + kOffsetTotal, 1000);
  std::string newer = archive;
  newer[m_offsets[1]] = char(kEntryVersion + 1);
  const std::vector<Damage> cases = {
      {"a flipped data byte", flipped, 1, QM_BAD_CHECKSUM},
      {"cut inside the last entry", archive.substr(0, archive.size() - 1), 2, QM_BAD_CHECKSUM},
      {"cut inside a header", archive.substr(0, m_offsets[2] + 20), 2, QM_BAD_CHECKSUM},
      {"a total length past the end", longer, 2, QM_BAD_CHECKSUM},
      {"another version", newer, 1, QM_NEWER_VERSION},
  };
  for (const Damage& d : cases) {
    std::vector<Walked> walked;
    EXPECT_EQ(Walk(d.bytes, walked), d.code) << d.what;
    EXPECT_EQ(walked.size(), d.walkedBefore) << d.what;
  }
}

// The walk's input is outside input: whatever byte is changed or wherever
// the archive is cut, the walk ends normally (a change in a field the walk
// does not check) or as a damaged or newer archive, never otherwise.
TEST_F(ArchiveWalkTest, AnyChangedByteOrCutEndsAsDamageOrNotAtAll) {
  const std::string archive = Build({0, 300, 40}, true);
  std::mt19937 generator(5);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = archive;
    const size_t at = generator() % bytes.size();
    if (round % 3 == 0)
      bytes.resize(at);
    else
      bytes[at] = char(bytes[at] ^ uint8_t(1 + generator() % 255));
    std::vector<Walked> walked;
    const int code = Walk(bytes, walked);
    EXPECT_TRUE(code == -1 || code == QM_BAD_CHECKSUM || code == QM_NEWER_VERSION)
        << "code " << code << " at byte " << at << " in round " << round;
    EXPECT_LE(walked.size(), 3u);
  }
}

TEST_F(ArchiveWalkTest, PumpsAsItReadsAndStopsOnACancel) {
  // Some 4 MB: a walk of several pieces.
  const std::string archive = Build({1500000, 20, 1200000, 30, 1300000});
  StopAfter counting(-1);
  std::vector<Walked> walked;
  ASSERT_EQ(Walk(archive, walked, &counting), -1);
  ASSERT_EQ(walked.size(), 5u);
  EXPECT_GE(counting.Pumps(), 8) << "pumped for every piece, not once";

  const std::string path = m_dir.Write("cancel.qma", archive);
  StopAfter cancel(3);
  walked.clear();
  EXPECT_EQ(Walk(archive, walked, &cancel), QM_CANCELED);
  EXPECT_EQ(cancel.Pumps(), 4) << "the walk stops at the first pump that says stop";
  EXPECT_LT(walked.size(), 5u);
}

TEST(ChecksumRange, PumpsOnTheCallingThreadAndStopsOnACancel) {
  qmtest::TempDir dir;
  // Below and above the size at which the two halves are summed side by side.
  for (const size_t size : {size_t(3) << 20, size_t(12) << 20}) {
    const std::string bytes = RandomBytes(size, 7);
    File file = OpenRead(dir.Write("sum.bin", bytes));
    const uint32_t expected = uint32_t(adler32_z(1, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    StopAfter counting(-1);
    uint32_t sum = 0;
    ASSERT_TRUE(ChecksumRange(file, 0, size, &sum, &counting)) << size;
    EXPECT_EQ(sum, expected) << size;
    EXPECT_GE(counting.Pumps(), 4) << size;
    EXPECT_TRUE(ChecksumRange(file, 0, size, &sum)) << "no sink, no pumps";
    EXPECT_EQ(sum, expected);

    StopAfter cancel(2);
    sum = 0;
    EXPECT_EQ(CodeOf([&] { ChecksumRange(file, 0, size, &sum, &cancel); }), QM_CANCELED) << size;
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(cancel.Pumps(), 3);
  }
}

}  // namespace
