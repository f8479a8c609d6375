// Salvaging a damaged archive through the operations: every intact entry
// comes back byte for byte, the report names what was lost, the archive is
// left exactly as it was, and a test names the same losses.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "archive_fixture.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "operations/archive_ops.h"

namespace {

using namespace archivetest;
using namespace qm::ops;
namespace fs = std::filesystem;

// Noise depends only on its seed, so every run builds the same archive; each generator output is
// truncated to one char.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(generator());
  return bytes;
}

// What a run lost, one line each: "name a-b", or "a-b" where no header survived.
std::vector<std::string> Lines(const std::vector<LostStretch>& lost) {
  // Each stretch becomes "name start-end", or just "start-end" when its name is empty.
  std::vector<std::string> lines;
  for (const LostStretch& stretch : lost)
    lines.push_back((stretch.name.empty() ? "" : stretch.name + " ") + std::to_string(stretch.start) + "-" +
                    std::to_string(stretch.end));
  return lines;
}

class ArchiveSalvageTest : public ArchiveTest {
 protected:
  void SetUp() override {
    // Odd indexes get 150000 bytes and even ones 2000+i. The name "d\\e<i>" is extracted to
    // out/d/e<i>, so the backslash acts as a folder separator.
    ArchiveTest::SetUp();
    // Entries of one piece and of several.
    for (int i = 0; i < 5; ++i)
      m_entries.push_back({"d\\e" + std::to_string(i), Noise(i % 2 ? 150000 : 2000 + i, unsigned(i))});
    m_archive = qmtest::ReadFile(MakeArchive("whole.qma", m_entries));
    ArchiveContentRequest content;
    content.archive = m_dir.File("whole.qma");
    content.key.bytes.Assign(kPassword);
    // Offsets are pushed in callback order, and the tests index them by entry position. Entry i
    // then spans m_offsets[i] up to m_offsets[i+1].
    content.onEntry = [&](const ArchiveEntryFacts& facts) { m_offsets.push_back(facts.offset); };
    ASSERT_TRUE(ArchiveContent(content).Ok());
    // The archive's end is appended as a sixth value, so the last entry also has an end: five
    // starts plus one end.
    m_offsets.push_back(m_archive.size());
    ASSERT_EQ(m_offsets.size(), 6u);
  }

  // Lost builds the expected report line for an entry: for example, entry 2 gives "d\\e2 <start of
  // 2>-<end>".
  std::string Lost(size_t entry, uint64_t end) const {
    return m_entries[entry].first + " " + std::to_string(m_offsets[entry]) + "-" + std::to_string(end);
  }

  Entries m_entries;
  std::string m_archive;
  std::vector<uint64_t> m_offsets;  // each entry's start, then the archive's end
};

TEST_F(ArchiveSalvageTest, EveryIntactEntryComesBackAndTheRestIsNamed) {
  // flip toggles bit 0x08 at each given index in a copy, leaving m_archive intact for the other
  // cases.
  const auto flip = [&](std::vector<size_t> at) {
    std::string bytes = m_archive;
    for (size_t i : at) bytes[i] ^= 0x08;
    return bytes;
  };
  std::string zeroed = m_archive;
  // Zeroing the first 30 bytes of entry 1 destroys its header. Its loss is then reported without a
  // name, spanning m_offsets[1] to m_offsets[2].
  std::fill(zeroed.begin() + long(m_offsets[1]), zeroed.begin() + long(m_offsets[1] + 30), '\0');
  // The cut falls 70000 bytes into entry 3. Only entry 3 is reported lost, ending at the cut;
  // entry 4 is neither recovered nor listed.
  const size_t cut = m_offsets[3] + 70000;
  const struct {
    const char* what;
    std::string bytes;
    std::vector<size_t> recovered;
    std::vector<std::string> lost;
  } cases[] = {
      {"a flipped byte in entry 2 of 5", flip({m_offsets[2] + 900}), {0, 1, 3, 4}, {Lost(2, m_offsets[3])}},
      {"a cut in the middle", m_archive.substr(0, cut), {0, 1, 2}, {Lost(3, cut)}},
      {"zeros over a header", zeroed, {0, 2, 3, 4},
       {std::to_string(m_offsets[1]) + "-" + std::to_string(m_offsets[2])}},
      {"two damaged entries", flip({m_offsets[1] + 100000, m_offsets[3] + 60}), {0, 2, 4},
       {Lost(1, m_offsets[2]), Lost(3, m_offsets[4])}},
      {"damage in the last entry", flip({m_offsets[5] - 10}), {0, 1, 2, 3}, {Lost(4, m_offsets[5])}},
      {"no damage", m_archive, {0, 1, 2, 3, 4}, {}},
  };
  // run gives each case its own output folder, so the file count below sees only that case's
  // files.
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = m_dir.Write("damaged.qma", c.bytes);
    const std::string out = m_dir.File("out" + std::to_string(++run));
    SalvageRequest request;
    request.archive = archive;
    request.key.bytes.Assign(kPassword);
    request.destination = out;
    SalvageReport report;
    const ArchiveOutcome outcome = SalvageArchive(request, report);
    // The outcome is Ok exactly when nothing is lost. Every kind of damage here, including a
    // truncation and a zeroed header, reports QM_BAD_CHECKSUM.
    EXPECT_EQ(outcome.Ok(), c.lost.empty()) << outcome.Message();
    if (!c.lost.empty()) {
      EXPECT_EQ(outcome.code, QM_BAD_CHECKSUM);
    }
    // done counts the recovered entries, and report.recovered names them in entry order.
    EXPECT_EQ(outcome.done, c.recovered.size());
    EXPECT_EQ(Lines(report.lost), c.lost);
    std::vector<std::string> names;
    for (size_t i : c.recovered) {
      names.push_back(m_entries[i].first);
      const std::string file = out + "/d/e" + std::to_string(i);
      EXPECT_EQ(qmtest::ReadFile(file), m_entries[i].second) << file;
    }
    EXPECT_EQ(report.recovered, names);
    size_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out)) written += entry.is_regular_file();
    EXPECT_EQ(written, c.recovered.size()) << "nothing but the intact entries is written";
    // The damaged bytes are compared in full, so salvage must not repair, truncate or rewrite the
    // archive.
    EXPECT_EQ(qmtest::ReadFile(archive), c.bytes) << "the archive is left as it was";

    // A test finds the same: the good entries by name, then every loss.
    ArchiveRequest test;
    test.archive = archive;
    test.key.bytes.Assign(kPassword);
    std::vector<EntryCheck> checks;
    // TestArchive counts intact entries in done and lost stretches in skipped. Each failing check
    // carries the same name, start and end that salvage reported.
    const ArchiveOutcome tested = TestArchive(test, checks);
    EXPECT_EQ(tested.done, c.recovered.size());
    EXPECT_EQ(tested.skipped, c.lost.size());
    std::vector<LostStretch> failed;
    for (const EntryCheck& check : checks)
      if (!check.failure.empty()) failed.push_back({check.name, check.start, check.end});
    EXPECT_EQ(Lines(failed), c.lost);
  }
}

TEST_F(ArchiveSalvageTest, AWrongPasswordReadsNothing) {
  // The last three bytes are cut, so the archive is damaged too. The password check still fails
  // first, at the Open stage.
  const std::string archive = m_dir.Write("damaged.qma", m_archive.substr(0, m_archive.size() - 3));
  SalvageRequest request;
  request.archive = archive;
  request.key.bytes.Assign("not it");
  request.destination = m_dir.File("out");
  SalvageReport report;
  const ArchiveOutcome outcome = SalvageArchive(request, report);
  EXPECT_EQ(outcome.code, QM_INVALID_PASSWORD);
  EXPECT_EQ(outcome.stage, ArchiveStage::Open);
  EXPECT_TRUE(report.recovered.empty() && report.lost.empty());
  // A failed open creates no destination folder.
  EXPECT_FALSE(fs::exists(m_dir.File("out")));
}

}  // namespace
