// The archive operations as a window sees them: nothing is shown, and the
// outcome says how and where each ended.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive_fixture.h"
#include "frame/qm_exception.h"
#include "operations/archive_ops.h"

namespace {

using namespace archivetest;
using namespace qm::ops;
namespace fs = std::filesystem;

// Key fills the archive path and password for any request type, since each request passed in binds
// to an ArchiveRequest reference.
void Key(ArchiveRequest& request, const std::string& archive, const char* password) {
  request.archive = archive;
  request.key.bytes.Assign(password);
}

class ArchiveOutcomeTest : public ArchiveTest {};

// All three cases extract into the same "out" folder, and only the last one succeeds. The checks
// after the loop therefore show what the two earlier failures left behind.
TEST_F(ArchiveOutcomeTest, EachEndIsAnOutcomeAndNothingIsShown) {
  const std::string archive = MakeArchive("x.qma", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const struct {
    const char* what;
    const char* password;
    std::vector<std::string> names;
    Status status;
    ArchiveStage stage;
    int code;
    const char* text;
  } cases[] = {
      {"wrong password", "wrong", {"a.txt"}, Status::Failed, ArchiveStage::Open, QM_INVALID_PASSWORD, ""},
      {"unknown name", kPassword, {"a.txt", "nope.txt"}, Status::Refused, ArchiveStage::Entries, QM_MESSAGE,
       "The archive holds no entry named nope.txt"},
      {"extracted", kPassword, {"B.TXT"}, Status::Done, ArchiveStage::Open, 0, ""},
  };
  // Each case builds a fresh request, so a names list or password from an earlier case never
  // carries over.
  for (const auto& c : cases) {
    ExtractRequest request;
    Key(request, archive, c.password);
    request.names = c.names;
    request.destination = m_dir.File("out");
    const ArchiveOutcome outcome = ExtractFromArchive(request);
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_EQ(outcome.stage, c.stage) << c.what;
    EXPECT_EQ(outcome.code, c.code) << c.what;
    // An empty text means the case does not check the message; the wrong-password case gives none.
    if (*c.text) {
      EXPECT_EQ(outcome.Message(), c.text) << c.what;
    }
  }
  // The request asked for "B.TXT", yet the file appears as out/b.txt. Names are matched without
  // regard to case, and the entry is written under the archive's own spelling.
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/b.txt")), "beta");
  // The refused case also listed a.txt. Because it ended at the Entries stage, the whole list was
  // rejected before any entry was written.
  EXPECT_FALSE(fs::exists(m_dir.File("out/a.txt"))) << "a refused list extracts nothing";

  RemoveRequest remove;
  Key(remove, archive, kPassword);
  remove.names = {"a.txt", "b.txt"};
  // Removing every entry fails with QM_ARCHIVE_EMPTY at the Entries stage, and the archive file
  // itself is gone afterwards.
  const ArchiveOutcome emptied = RemoveFromArchive(remove);
  EXPECT_EQ(emptied.status, Status::Failed);
  EXPECT_EQ(emptied.stage, ArchiveStage::Entries);
  EXPECT_EQ(emptied.code, QM_ARCHIVE_EMPTY);
  EXPECT_FALSE(fs::exists(archive));
  // The streamed box text is only evaluated when the expectation fails, that is, when a box exists
  // to read.
  EXPECT_TRUE(m_ui.Boxes().empty()) << m_ui.Boxes().front().text;
}

// A name not in the archive is refused at the Entries stage before the source is touched. A
// missing source with a real name gets past that stage and fails at Replacement.
TEST_F(ArchiveOutcomeTest, ReplacementStagesAndTheListInNameOrder) {
  const std::string archive = MakeArchive("r.qma", {{"b.txt", "beta"}, {"A.txt", "alpha"}});
  ReplaceEntryRequest missingEntry;
  Key(missingEntry, archive, kPassword);
  missingEntry.name = "c.txt";
  missingEntry.source = m_dir.Write("c.txt", "gamma");
  const ArchiveOutcome refused = ReplaceArchiveEntry(missingEntry);
  EXPECT_EQ(refused.status, Status::Refused);
  EXPECT_EQ(refused.stage, ArchiveStage::Entries);

  ReplaceEntryRequest missingSource;
  Key(missingSource, archive, kPassword);
  missingSource.name = "b.txt";
  missingSource.source = m_dir.File("no-such-file");
  const ArchiveOutcome failed = ReplaceArchiveEntry(missingSource);
  EXPECT_EQ(failed.status, Status::Failed);
  EXPECT_EQ(failed.stage, ArchiveStage::Replacement);
  EXPECT_EQ(failed.code, QM_OPEN_FAILED);

  ArchiveRequest list;
  Key(list, archive, kPassword);
  std::vector<ArchiveEntryFacts> entries;
  ASSERT_TRUE(ListArchive(list, entries).Ok());
  ASSERT_EQ(entries.size(), 2u);
  // "A.txt" was added second but is listed first; its size of 5 is the length of "alpha".
  EXPECT_EQ(entries[0].name, "A.txt");
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_EQ(entries[1].name, "b.txt");
  EXPECT_LT(entries[1].offset, entries[0].offset) << "name order, not file order";
  EXPECT_TRUE(m_ui.Boxes().empty());
}

}  // namespace
