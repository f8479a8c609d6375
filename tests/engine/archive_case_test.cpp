// Entry names that differ only in case. Archives are read where names ignore
// case, so adding never writes such a pair; an archive that already holds
// one (written elsewhere) keeps every entry reachable.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "archive_fixture.h"
#include "frame/qm_exception.h"
#include "operations/archive_ops.h"

namespace {

using namespace archivetest;
using namespace qm::ops;
namespace fs = std::filesystem;

// Each request type given here binds to ArchiveRequest&, so it derives from it; only the archive
// path and the test password are set.
void Key(ArchiveRequest& request, const std::string& archive) {
  request.archive = archive;
  request.key.bytes.Assign(kPassword);
}

// Names come back in the order ListArchive reports them. A failed listing is flagged but still
// returns whatever was gathered, possibly nothing.
std::vector<std::string> ListedNames(const std::string& archive) {
  ArchiveRequest request;
  Key(request, archive);
  std::vector<ArchiveEntryFacts> entries;
  const ArchiveOutcome outcome = ListArchive(request, entries);
  EXPECT_TRUE(outcome.Ok()) << outcome.Message();
  std::vector<std::string> names;
  for (const ArchiveEntryFacts& entry : entries) names.push_back(entry.name);
  return names;
}

class ArchiveCaseTest : public ArchiveTest {};

// MakeArchive adds through AddFileAs, which writes the case-differing pair that AddToArchive would
// refuse. The test folder must keep both README and readme apart.
TEST_F(ArchiveCaseTest, APairAlreadyArchivedIsListedAndExtractedWhole) {
  const std::string archive = MakeArchive("pair.qma", {{"README", "upper"}, {"readme", "lower"}, {"x", "x"}});
  EXPECT_EQ(ListedNames(archive), (std::vector<std::string>{"README", "readme", "x"}));

  ExtractRequest all;
  Key(all, archive);
  all.all = true;
  all.destination = m_dir.File("all");
  ASSERT_TRUE(ExtractFromArchive(all).Ok());
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("all/README")), "upper");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("all/readme")), "lower");

  // An exact name picks its entry; a single entry is still found without case.
  ExtractRequest some;
  Key(some, archive);
  // "readme" matches one entry exactly. "X" matches none exactly and only "x" without case, so it
  // is extracted under its stored name "x".
  some.names = {"readme", "X"};
  some.destination = m_dir.File("some");
  ASSERT_TRUE(ExtractFromArchive(some).Ok());
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("some/readme")), "lower");
  EXPECT_FALSE(fs::exists(m_dir.File("some/README")));
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("some/x")), "x");

  RemoveRequest remove;
  Key(remove, archive);
  // An exact name removes only that entry, even when its pair matches without case.
  remove.names = {"README"};
  ASSERT_TRUE(RemoveFromArchive(remove).Ok());
  EXPECT_EQ(Contents(archive), (std::map<std::string, std::string>{{"readme", "lower"}, {"x", "x"}}));
}

// "D\\ReadMe" matches nothing exactly and two entries without case, so each operation must refuse
// with the same message naming both stored names.
TEST_F(ArchiveCaseTest, ANameMatchingSeveralEntriesOnlyWithoutCaseIsRefused) {
  const std::string archive = MakeArchive("pair.qma", {{"d\\README", "upper"}, {"d\\readme", "lower"}});
  const std::string before = qmtest::ReadFile(archive);
  const std::string refusal =
      "The name D\\ReadMe matches several entries of the archive, which differ only in case:\n"
      "d\\README\nd\\readme\nGive one of them exactly as listed.";
  // The replacement source exists, so the refusal comes from the name lookup and not from a
  // missing file.
  const std::string edited = m_dir.Write("ReadMe", "edited");

  ExtractRequest extract;
  Key(extract, archive);
  extract.names = {"D\\ReadMe"};
  extract.destination = m_dir.File("out");
  RemoveRequest remove;
  Key(remove, archive);
  remove.names = {"D\\ReadMe"};
  RemoveRequest extractAndRemove;
  Key(extractAndRemove, archive);
  extractAndRemove.names = {"D\\ReadMe"};
  extractAndRemove.extractFirst = true;
  extractAndRemove.destination = m_dir.File("out");
  ReplaceEntryRequest replace;
  Key(replace, archive);
  replace.name = "D\\ReadMe";
  replace.source = edited;
  // The outcomes are computed in listed order while the array is built. Each one runs on the
  // unchanged archive because the earlier ones were refused.
  const struct {
    const char* what;
    ArchiveOutcome outcome;
  } refused[] = {
      {"extract", ExtractFromArchive(extract)},
      {"remove", RemoveFromArchive(remove)},
      {"extract and remove", RemoveFromArchive(extractAndRemove)},
      {"replace", ReplaceArchiveEntry(replace)},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(c.outcome.status, Status::Refused) << c.what;
    // The Entries stage shows that the archive opened with the key and the refusal came at name
    // resolution.
    EXPECT_EQ(c.outcome.stage, ArchiveStage::Entries) << c.what;
    EXPECT_EQ(c.outcome.Message(), refusal) << c.what;
  }

  OpenEntryRequest open;
  Key(open, archive);
  open.name = "D\\ReadMe";
  open.tempPath = m_dir.File("opened");
  const ArchiveOutcome opened = OpenArchiveEntry(open);
  EXPECT_FALSE(opened.Ok());
  EXPECT_EQ(opened.Message(), refusal);
  EXPECT_FALSE(fs::exists(open.tempPath));

  // The unchanged bytes show that none of the five requests wrote to the archive. The missing
  // "out" folder shows the extract-first removal extracted nothing.
  EXPECT_EQ(qmtest::ReadFile(archive), before);
  EXPECT_FALSE(fs::exists(m_dir.File("out")));
}

// Adding, with "FILE EXISTS" deciding which of two clashing files goes in.
// Sources are wiped for real: one kept out must survive.
struct ClashCase {
  const char* what;
  unsigned char setting;
  bool archivedBefore;  // "README" is in the archive already, else both are added in one run
  const char* kept;     // the source whose contents end up archived
};

void PrintTo(const ClashCase& c, std::ostream* out) { *out << c.what; }

class ArchiveCaseAddTest : public ArchiveTest, public ::testing::WithParamInterface<ClashCase> {};

TEST_P(ArchiveCaseAddTest, AClashIsAnExistingNameAndTheFileKeptOutStays) {
  const ClashCase& c = GetParam();
  SetFileExists(c.setting);
  const std::string upper = m_dir.Write("in/README", "upper");
  const std::string lower = m_dir.Write("in/readme", "lower");
  // README is an hour older, so "replace when newer" (setting 1) keeps readme as the newer file.
  fs::last_write_time(upper, fs::last_write_time(lower) - std::chrono::hours(1));
  const std::string archive = m_dir.File("a.qma");

  const auto add = [&](std::vector<std::string> files, bool wipe) {
    AddToArchiveRequest request;
    Key(request, archive);
    request.code = kCode;
    request.files = std::move(files);
    request.wipeOriginals = wipe;
    return AddToArchive(request);
  };
  // README goes in first without a wipe, so the second run adds only readme and wipes what it
  // archives.
  if (c.archivedBefore) {
    ASSERT_TRUE(add({upper}, false).Ok());
  }
  const ArchiveOutcome outcome = c.archivedBefore ? add({lower}, true) : add({upper, lower}, true);

  const bool upperKept = std::string(c.kept) == "README";
  const std::string archivedSource = upperKept ? upper : lower;
  const std::string leftOut = upperKept ? lower : upper;
  const std::string archivedName = upperKept ? "README" : "readme";
  EXPECT_EQ(Contents(archive), (std::map<std::string, std::string>{{archivedName, upperKept ? "upper" : "lower"}}))
      << c.what;
  EXPECT_TRUE(fs::exists(leftOut)) << c.what << ": a source kept out of the archive was wiped";
  // For "archived, never replace", adding readme fails and README stays. For "archived, replace",
  // readme replaces it and succeeds. In one run, the source that went in is wiped whatever the
  // outcome.
  if (c.archivedBefore && upperKept) {
    EXPECT_EQ(outcome.status, Status::Failed) << c.what;
  } else if (c.archivedBefore) {
    EXPECT_TRUE(outcome.Ok()) << c.what << ": " << outcome.Message();
  } else {
    EXPECT_FALSE(fs::exists(archivedSource)) << c.what << ": the archived source was not wiped";
  }
  // Any failure names the source kept out, with the full path it was added from.
  if (!outcome.Ok()) {
    EXPECT_EQ(outcome.stage, ArchiveStage::Entries) << c.what;
    EXPECT_EQ(outcome.Message(),
              "Not archived, because the archive keeps another file of the same name or of one that differs "
              "only in case:\n" +
                  leftOut)
        << c.what;
  }
  // Only "archived, replace" succeeds. In one run the clash between the two sources is reported as
  // a failure even though one of them went in.
  EXPECT_EQ(outcome.Ok(), c.archivedBefore && !upperKept) << c.what;
}

// The settings 0, 1 and 3 are the bytes SetFileExists writes. Each test is named from its case's
// `what` by CaseName.
INSTANTIATE_TEST_SUITE_P(
    Settings, ArchiveCaseAddTest,
    ::testing::Values(ClashCase{"one run, replace", 0, false, "readme"},
                      ClashCase{"one run, replace when newer", 1, false, "readme"},
                      ClashCase{"one run, never replace", 3, false, "README"},
                      ClashCase{"archived, replace", 0, true, "readme"},
                      ClashCase{"archived, never replace", 3, true, "README"}),
    [](const ::testing::TestParamInfo<ClashCase>& info) { return qmtest::CaseName(info.param.what); });

}  // namespace
