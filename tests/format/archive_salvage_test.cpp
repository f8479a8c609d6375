// The salvage walk with the format alone: every intact entry of a damaged
// archive is walked, and each damaged stretch is reported once, by the name
// of the entry whose header survived there or by its bytes alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/format/archive_salvage.h"
#include "format_fixture.h"
#include "platform/file.h"
#include "support/deadline.h"
#include "support/test_env.h"

namespace {

using namespace formattest;
using namespace qm::engine;
using qm::platform::File;

class SalvageWalkTest : public ::testing::Test {
 protected:
  // Five entries named dir\e0 ... dir\e4; entries 1 and 3 span several of
  // the search's pieces, so a search crosses from piece to piece.
  void SetUp() override {
    const std::vector<size_t> sizes = {3000, 900000, 500, 800000, 1000};
    for (size_t i = 0; i < sizes.size(); ++i) {
      m_offsets.push_back(m_archive.size());
      m_archive += Entry(m_keyed, "dir\\e" + std::to_string(i), RandomBytes(sizes[i], uint32_t(i)));
    }
    m_offsets.push_back(m_archive.size());
  }

  // What the walk found, one line per step: "e3@offset" for an intact entry,
  // "lost e2 a-b" or "lost a-b" for a damaged stretch [a, b).
  std::vector<std::string> Walk(const std::string& bytes) {
    File file = File::Open(m_dir.Write("walk.qma", bytes), qm::platform::Access::Read, qm::platform::Share::Read,
                           qm::platform::Disposition::OpenExisting);
    const uint8_t* mark = reinterpret_cast<const uint8_t*>(m_archive.data()) + kOffsetSalt;
    SalvageWalk walk(file, bytes.size(), m_keyed.Cipher(), mark);
    std::vector<std::string> steps;
    qmtest::WithinDeadline(
        [&] {
          for (SalvageWalk::Step step; (step = walk.Next()) != SalvageWalk::Step::End;) {
            if (step == SalvageWalk::Step::Entry) {
              steps.push_back(Short(walk.Header().name) + "@" + std::to_string(walk.Offset()));
              continue;
            }
            const SalvageLoss& loss = walk.Loss();
            steps.push_back("lost " + (loss.named ? Short(loss.name) + " " : std::string()) +
                            std::to_string(loss.start) + "-" + std::to_string(loss.end));
          }
        },
        "salvaging a damaged archive");
    return steps;
  }

  static std::string Short(const std::string& name) { return name.substr(name.rfind('\\') + 1); }
  std::string At(size_t i) const { return "e" + std::to_string(i) + "@" + std::to_string(m_offsets[i]); }
  std::string Range(size_t from, uint64_t to) const { return std::to_string(m_offsets[from]) + "-" + std::to_string(to); }

  KeyedEngine m_keyed{3};
  qmtest::TempDir m_dir;
  std::string m_archive;
  std::vector<uint64_t> m_offsets;  // each entry's start, then the archive's end
};

TEST_F(SalvageWalkTest, WalksPastEveryDamagedStretch) {
  std::string flipped = m_archive;
  flipped[m_offsets[2] + 100] ^= 0x04;
  std::string zeroed = m_archive;
  std::fill(zeroed.begin() + long(m_offsets[2]), zeroed.begin() + long(m_offsets[2] + 40), '\0');
  std::string twice = m_archive;
  twice[m_offsets[1] + 450000] ^= 0x80;
  twice[m_offsets[3] + 3] ^= 0x01;  // in the header's total length
  std::string adjacent = m_archive;
  adjacent[m_offsets[1] + 700000] ^= 0x02;
  adjacent[m_offsets[2] + 300] ^= 0x02;
  std::string last = m_archive;
  last[m_offsets[5] - 2] ^= 0x20;  // in the last entry's checksum
  // Half of entry 1, all of entry 2 and half of entry 3 cut out of the middle.
  const size_t cutFrom = m_offsets[1] + 400000, cutTo = m_offsets[3] + 400000;
  const std::string spliced = m_archive.substr(0, cutFrom) + m_archive.substr(cutTo);
  const uint64_t moved = cutTo - cutFrom;
  const uint64_t end = m_archive.size();

  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> steps;
  } cases[] = {
      {"intact", m_archive, {At(0), At(1), At(2), At(3), At(4)}},
      {"a flipped byte in entry 2 of 5", flipped, {At(0), At(1), "lost e2 " + Range(2, m_offsets[3]), At(3), At(4)}},
      {"zeros over entry 2's header", zeroed, {At(0), At(1), "lost " + Range(2, m_offsets[3]), At(3), At(4)}},
      {"cut in the middle of entry 2", m_archive.substr(0, m_offsets[2] + 200),
       {At(0), At(1), "lost e2 " + Range(2, m_offsets[2] + 200)}},
      {"a stretch cut out of entries 1 to 3", spliced,
       {At(0), "lost e1 " + Range(1, m_offsets[4] - moved), "e4@" + std::to_string(m_offsets[4] - moved)}},
      {"two damaged entries", twice,
       {At(0), "lost e1 " + Range(1, m_offsets[2]), At(2), "lost e3 " + Range(3, m_offsets[4]), At(4)}},
      {"entries 1 and 2 damaged back to back", adjacent,
       {At(0), "lost e1 " + Range(1, m_offsets[2]), "lost e2 " + Range(2, m_offsets[3]), At(3), At(4)}},
      {"damage in the last entry", last, {At(0), At(1), At(2), At(3), "lost e4 " + Range(4, end)}},
      {"the first entry's header gone", std::string(40, '\0') + m_archive.substr(40),
       {"lost " + Range(0, m_offsets[1]), At(1), At(2), At(3), At(4)}},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.bytes), c.steps) << c.what;
}

// Outside input: whatever is changed or cut, the walk ends, every byte is
// covered once by an entry or a loss, and the entries it walks are intact.
TEST_F(SalvageWalkTest, AnyDamageIsCoveredByLossesAndEnds) {
  const std::string archive = m_archive.substr(0, m_offsets[1]) + m_archive.substr(m_offsets[4]);
  std::mt19937 generator(11);
  for (int round = 0; round < 200; ++round) {
    std::string bytes = archive;
    const size_t at = generator() % bytes.size();
    if (round % 4 == 0)
      bytes.resize(at);
    else
      bytes[at] = char(bytes[at] ^ uint8_t(1 + generator() % 255));
    File file = File::Open(m_dir.Write("walk.qma", bytes), qm::platform::Access::Read, qm::platform::Share::Read,
                           qm::platform::Disposition::OpenExisting);
    SalvageWalk walk(file, bytes.size(), m_keyed.Cipher(), reinterpret_cast<const uint8_t*>(archive.data()) + kOffsetSalt);
    uint64_t covered = 0;
    for (SalvageWalk::Step step; (step = walk.Next()) != SalvageWalk::Step::End;) {
      const uint64_t start = step == SalvageWalk::Step::Entry ? walk.Offset() : walk.Loss().start;
      ASSERT_EQ(start, covered) << "round " << round;
      covered = step == SalvageWalk::Step::Entry ? walk.Offset() + walk.Header().totalLength + kChecksumSize
                                                 : walk.Loss().end;
      ASSERT_GT(covered, start) << "round " << round;
    }
    EXPECT_EQ(covered, bytes.size()) << "round " << round;
  }
}

}  // namespace

namespace {

// The search reads in pieces that overlap by a mark's length less one: an
// entry whose mark straddles the end of a piece is still found, wherever
// around that end it lies.
TEST_F(SalvageWalkTest, AMarkAcrossTheSearchsPiecesIsFound) {
  constexpr size_t kSearchPiece = 384 << 10;
  const std::string next = Entry(m_keyed, "dir\\next", RandomBytes(100, 9));
  for (int shift = -30; shift <= 4; ++shift) {
    // The damaged first entry's header is gone, so the search starts at
    // byte 1 and its first piece ends at kSearchPiece + 1.
    const size_t nextAt = kSearchPiece + 1 - kOffsetSalt - size_t(30 + shift);
    std::string first = Entry(m_keyed, "dir\\first", RandomBytes(nextAt - (kHeaderBase + 9) - kChecksumSize, 8));
    ASSERT_EQ(first.size(), nextAt);
    std::fill(first.begin(), first.begin() + 30, '\0');
    EXPECT_EQ(Walk(first + next), (std::vector<std::string>{"lost 0-" + std::to_string(nextAt),
                                                            "next@" + std::to_string(nextAt)}))
        << "shift " << shift;
  }
}

}  // namespace
