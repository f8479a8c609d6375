// Adding, extracting, removing, opening and replacing entries through the
// exports, with the failures each shows itself and those it passes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/archive_fixture.h"
#include "config/qm_registry.h"
#include "config/value_names.h"
#include "engine/archive/archive_records.h"
#include "engine/archive/archive_journal.h"
#include "engine/entry_reference.h"
#include "frame/qm_exception.h"
#include "operations/archive_ops.h"
#include "platform/file.h"
#include "progress/sink.h"

namespace {

using namespace archivetest;
using entrytest::RandomBytes;
namespace fs = std::filesystem;
using Contents_t = std::map<std::string, std::string>;

// Runs run and returns the code of the CQMException it throws. It returns -1 when run returns
// normally or throws any other CException, so a call that succeeds never matches an expected code.
int PassedOnCode(const std::function<int()>& run) {
  try {
    run();
  } catch (CException* failure) {
    auto* qm = dynamic_cast<CQMException*>(failure);
    const int code = qm ? qm->Code() : -1;
    failure->Delete();
    return code;
  }
  return -1;
}

void SetLastWrite(const std::string& path, int64_t unixSeconds) {
  // Only the last-write time is set; the nullptr leaves the creation time as it is. The
  // ASSERT_TRUE inside this void helper ends only the helper, not the test that called it.
  const FILETIME time = qm::platform::FileTimeFromUnix(unixSeconds, 0);
  qm::platform::File file = qm::platform::File::Open(path, qm::platform::Access::ReadWrite,
                                                     qm::platform::Share::ReadWrite,
                                                     qm::platform::Disposition::OpenExisting);
  ASSERT_TRUE(file.SetTimes(nullptr, &time));
}

class ArchiveOpsTest : public ArchiveTest {};

TEST_F(ArchiveOpsTest, AftaCreatesAnArchiveThatKeepsRelativeFolders) {
  m_dir.Write("base/one/same.txt", "first");
  m_dir.Write("base/two/same.txt", "second");
  m_dir.Write("base/top.txt", "top");
  const std::string archive = m_dir.File("new.qma");
  // Two folders and a file, all under base. Each entry is named by its path relative to base, so
  // the two same.txt files stay apart as one\same.txt and two\same.txt.
  const std::vector<std::string> files{m_dir.File("base/one"), m_dir.File("base/two"), m_dir.File("base/top.txt")};
  char err[64] = "";
  // 7 is the code for the new archive. On failure, err holds the message, which the assertion
  // prints.
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.File("base").c_str(), &files, kPassword, 0, nullptr, 7, err, sizeof err), 1)
      << err;
  EXPECT_EQ(qmtest::ReadFile(archive)[6], 7) << "the code given for a new archive";
  EXPECT_EQ(Contents(archive),
            (Contents_t{{"one\\same.txt", "first"}, {"two\\same.txt", "second"}, {"top.txt", "top"}}));
}

// Code 0 names no cipher for a new archive: the archive must exist already.
TEST_F(ArchiveOpsTest, AftaWithCodeZeroNeedsAnExistingArchive) {
  const std::string archive = m_dir.File("missing.qma");
  const std::vector<std::string> files{m_dir.Write("a.txt", "a")};
  char err[256] = "";
  // With code 0 and no archive, AFTA returns 0 and puts the reason in err instead of showing it,
  // and no file is created.
  EXPECT_EQ(AFTA(archive.c_str(), m_dir.Str().c_str(), &files, kPassword, 0, nullptr, 0, err, sizeof err), 0);
  EXPECT_EQ(std::string(err), "Archive not found: " + archive);
  EXPECT_FALSE(qm::platform::PathExists(archive));
}

// The operation's own callers leave the code at 0 for "the default": a new
// archive is made with code 1, unless the caller says it must exist.
TEST_F(ArchiveOpsTest, AddingWithCodeZeroMakesANewArchiveWithCodeOne) {
  for (const bool mustExist : {false, true}) {
    SCOPED_TRACE(mustExist ? "must exist" : "may be made");
    const std::string archive = m_dir.File(mustExist ? "kept-out.qma" : "made.qma");
    qm::ops::AddToArchiveRequest request;
    request.archive = archive;
    request.files = {m_dir.Write("a.txt", "alpha")};
    request.baseFolder = m_dir.Str();
    // The passphrase goes straight into the request. request.code is never set, so the default
    // described above applies.
    request.key.bytes.Assign(kPassword);
    request.mustExist = mustExist;
    const qm::ops::ArchiveOutcome outcome = qm::ops::AddToArchive(request);
    if (mustExist) {
      // With mustExist, a missing archive gives code 7, the same code the list tests expect when
      // opening a missing archive.
      EXPECT_EQ(outcome.code, 7);
      EXPECT_FALSE(qm::platform::PathExists(archive));
      continue;
    }
    ASSERT_TRUE(outcome.Ok()) << outcome.Message();
    // Byte 6 holds the archive's code, which is 1 here although none was given.
    EXPECT_EQ(qmtest::ReadFile(archive)[6], 1);
    EXPECT_EQ(Contents(archive).at("a.txt"), "alpha");
  }
}

TEST_F(ArchiveOpsTest, AftaAppendsWithoutRewritingWhatIsThere) {
  const std::string archive = MakeArchive("grow.qma", {{"a.txt", RandomBytes(3000, 4)}});
  const std::string before = qmtest::ReadFile(archive);
  const std::vector<std::string> files{m_dir.Write("b.txt", "bee")};
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.Str().c_str(), &files, kPassword, 0, nullptr, 0, nullptr, 0), 1);
  const std::string after = qmtest::ReadFile(archive);
  // The old bytes form an exact prefix of the new file: the new entry is appended after them.
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(after.substr(7, 16), before.substr(7, 16)) << "the archive's salt and key check are shared";
  EXPECT_EQ(Contents(archive).at("b.txt"), "bee");
}

// What each "FILE EXISTS" value does with a name already archived.
struct ExistsCase {
  const char* what;
  // The value passed to SetFileExists. Going by the cases below: 0 replaces, 1 replaces only a
  // newer file, 2 asks, 3 never replaces, and any other value (9) keeps the old entry.
  unsigned char setting;
  int64_t newFileTime;  // against the archived file's time of 2'000'000'000
  int answer;           // queued for the question; 0 for none
  // Whether the archive should end up holding the new contents. When false, the whole file must be
  // unchanged byte for byte.
  bool replaced;
};

// gtest prints this description for a failing case instead of the struct's raw bytes.
void PrintTo(const ExistsCase& c, std::ostream* out) { *out << c.what; }

class ArchiveFileExistsTest : public ArchiveTest, public ::testing::WithParamInterface<ExistsCase> {};

TEST_P(ArchiveFileExistsTest, ReplacesOrKeepsAsConfigured) {
  const ExistsCase& c = GetParam();
  const std::string old = m_dir.Write("in/doc.txt", "old contents");
  // The archived copy carries the time 2,000,000,000, which each case's newFileTime is measured
  // against.
  SetLastWrite(old, 2'000'000'000);
  const std::string archive = m_dir.File("exists.qma");
  std::vector<std::string> files{old};
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, kPassword, 0, nullptr, 3, nullptr, 0), 1);
  const std::string before = qmtest::ReadFile(archive);

  // The new contents are 20 bytes against 12 before; both sizes appear in the question checked
  // below.
  m_dir.Write("in/doc.txt", "new contents, longer");
  // The time is set after the write, since the write would overwrite it.
  SetLastWrite(old, c.newFileTime);
  SetFileExists(c.setting);
  // The answer is queued before AFTA because the question is asked inside that call. Cases that
  // never ask queue nothing.
  if (c.answer) m_ui.QueueAnswer(c.answer);
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, kPassword, 0, nullptr, 3, nullptr, 0), 1);

  if (c.replaced)
    EXPECT_EQ(Contents(archive), (Contents_t{{"doc.txt", "new contents, longer"}}));
  else
    EXPECT_EQ(qmtest::ReadFile(archive), before) << "kept byte for byte";
  // Neither replacing nor keeping may leave a journal behind.
  EXPECT_FALSE(fs::exists(qm::engine::JournalPathFor(archive)));
  if (c.setting == 2) {
    ASSERT_EQ(m_ui.Boxes().size(), 1u);
    const auto& box = m_ui.Boxes().front();
    EXPECT_EQ(box.caption, "Confirm File Replace");
    EXPECT_EQ(box.flags, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)) << "keeping is the default";
    // rfind with position 0 tests for a prefix. The dates that follow each "modified on " are not
    // compared.
    EXPECT_EQ(box.text.rfind("Archive already contains a file named\ndoc.txt\n\nWould you like to replace the existing file\n12 bytes\nmodified on ", 0), 0u) << box.text;
    EXPECT_NE(box.text.find("\n\nWith this one?\n20 bytes\nmodified on "), std::string::npos) << box.text;
  } else {
    EXPECT_TRUE(m_ui.Boxes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ArchiveFileExistsTest,
                         ::testing::Values(ExistsCase{"replace an older file", 0, 1'000'000'000, 0, true},
                                           ExistsCase{"replace when newer, newer", 1, 2'100'000'000, 0, true},
                                           ExistsCase{"replace when newer, older", 1, 1'900'000'000, 0, false},
                                           ExistsCase{"ask, answered yes", 2, 1'000'000'000, IDYES, true},
                                           ExistsCase{"ask, answered no", 2, 2'100'000'000, IDNO, false},
                                           ExistsCase{"never replace", 3, 2'100'000'000, 0, false},
                                           ExistsCase{"unknown value keeps", 9, 2'100'000'000, 0, false}),
                         [](const ::testing::TestParamInfo<ExistsCase>& info) {
                           return qmtest::CaseName(info.param.what);
                         });

TEST_F(ArchiveOpsTest, AftaReplacingTheOnlyEntryKeepsTheNewOne) {
  SetFileExists(0);
  const std::string source = m_dir.Write("in/only.txt", "one");
  const std::string archive = m_dir.File("only.qma");
  std::vector<std::string> files{source};
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, kPassword, 0, nullptr, 3, nullptr, 0), 1);
  // The new contents have the same length, and the time is left as written. Setting 0 replaces
  // anyway, and the archive keeps one entry instead of being deleted as when the only entry is
  // removed.
  m_dir.Write("in/only.txt", "two");
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, kPassword, 0, nullptr, 3, nullptr, 0), 1);
  EXPECT_EQ(Contents(archive), (Contents_t{{"only.txt", "two"}}));
}

TEST_F(ArchiveOpsTest, AftaFailureWhileAddingIsShownAndTheFileStaysOut) {
  const std::string archive = MakeArchive("fail.qma", {{"a.txt", "alpha"}});
  const std::string before = qmtest::ReadFile(archive);
  // The entry's name would be 200 + 1 + 100 = 301 characters, over the 255-byte limit in the
  // expected message.
  m_dir.Write(std::string(200, 'd') + "/" + std::string(100, 'n'), "x");
  std::vector<std::string> files{m_dir.File(std::string(200, 'd'))};
  // AFTA still returns 1: it shows the failure itself, and the archive keeps its earlier bytes.
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.Str().c_str(), &files, kPassword, 0, nullptr, 0, nullptr, 0), 1);
  EXPECT_NE(TakeBox().find("is longer than 255 bytes"), std::string::npos);
  EXPECT_EQ(qmtest::ReadFile(archive), before);
}

TEST_F(ArchiveOpsTest, ExtractsAllOrSomeEntries) {
  const std::string archive = MakeArchive("x.qma", {{"d\\a.txt", "alpha"}, {"b.txt", RandomBytes(200000, 5)}});
  ASSERT_EQ(DAF(archive.c_str(), m_dir.File("all").c_str(), kPassword, 0, nullptr), 1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("all/d/a.txt")), "alpha");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("all/b.txt")), RandomBytes(200000, 5));
  // "B.TXT" matches b.txt without case. Only that entry is extracted, under its archived spelling
  // "b.txt", and the folder d is never made.
  const std::vector<std::string> some{"B.TXT"};
  ASSERT_EQ(DSF(archive.c_str(), &some, m_dir.File("some").c_str(), kPassword, 0, nullptr), 1);
  EXPECT_TRUE(fs::exists(m_dir.File("some/b.txt")));
  EXPECT_FALSE(fs::exists(m_dir.File("some/d")));
  EXPECT_EQ(TakeBox(), "");
}

TEST_F(ArchiveOpsTest, DsfWithAnUnknownNameExtractsNothing) {
  const std::string archive = MakeArchive("x.qma", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const std::vector<std::string> names{"a.txt", "missing.txt"};
  // One unknown name stops the whole extraction: a.txt is not written either and "out" is not
  // created. DSF still returns 1 because it showed the error itself.
  ASSERT_EQ(DSF(archive.c_str(), &names, m_dir.File("out").c_str(), kPassword, 0, nullptr), 1);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Unrecoverable error #6");
  EXPECT_EQ(m_ui.Boxes()[0].caption, "Error");
  EXPECT_EQ(m_ui.Boxes()[0].flags, MB_ICONERROR);
  EXPECT_FALSE(fs::exists(m_dir.File("out")));
}

TEST_F(ArchiveOpsTest, ExtractionNeverLeavesTheDestination) {
  const std::string archive = MakeArchive("escape.qma", {{"..\\evil.txt", "x"}});
  // The "..\" entry is refused with a message, DAF still returns 1, and nothing is written next to
  // the destination folder.
  ASSERT_EQ(DAF(archive.c_str(), m_dir.File("out").c_str(), kPassword, 0, nullptr), 1);
  EXPECT_NE(TakeBox().find("points outside the destination folder"), std::string::npos);
  EXPECT_FALSE(fs::exists(m_dir.File("evil.txt")));
}

TEST_F(ArchiveOpsTest, RemovesFirstOrLastEntry) {
  const Entries entries{{"a.txt", RandomBytes(90000, 6)}, {"b.txt", "beta"}, {"c.txt", RandomBytes(300, 7)}};
  const std::string archive = MakeArchive("rm.qma", entries);
  const std::string whole = qmtest::ReadFile(archive);
  const std::vector<std::string> last{"c.txt"};
  ASSERT_EQ(DELF(archive.c_str(), &last, kPassword, 0, nullptr), 1);
  const std::string cut = qmtest::ReadFile(archive);
  // Removing the last entry cuts the file at that entry's offset, leaving every earlier byte as it
  // was.
  EXPECT_EQ(whole.substr(0, cut.size()), cut) << "cut at the last entry's offset";
  EXPECT_EQ(Contents(archive), (Contents_t{{"a.txt", entries[0].second}, {"b.txt", "beta"}}));

  // "A.txt" reaches a.txt through the case-insensitive lookup.
  const std::vector<std::string> first{"A.txt"};
  ASSERT_EQ(DELF(archive.c_str(), &first, kPassword, 0, nullptr), 1);
  // After the first entry is removed, the file is exactly what followed it in cut: everything from
  // the second entry's offset on, moved down.
  EXPECT_EQ(qmtest::ReadFile(archive), cut.substr(entrytest::U32At(cut, 1) + 4)) << "the rest moved down";
  EXPECT_EQ(Contents(archive), (Contents_t{{"b.txt", "beta"}}));
  EXPECT_EQ(TakeBox(), "");
}

TEST_F(ArchiveOpsTest, RemovingTheOnlyEntryDeletesTheArchiveAndPassesOn57) {
  const std::string archive = MakeArchive("one.qma", {{"a.txt", "alpha"}});
  const std::vector<std::string> names{"a.txt"};
  // Removing the only entry deletes the file and throws code 57, which PassedOnCode catches. DELF
  // shows no box.
  EXPECT_EQ(PassedOnCode([&] { return DELF(archive.c_str(), &names, kPassword, 0, nullptr); }), 57);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_TRUE(m_ui.Boxes().empty());

  const std::string again = MakeArchive("two.qma", {{"a.txt", "alpha"}});
  // DRF extracts before removing, so a.txt reaches drf/ even though the archive is then deleted
  // and 57 is passed on.
  EXPECT_EQ(PassedOnCode([&] { return DRF(again.c_str(), &names, m_dir.File("drf").c_str(), kPassword, 0, nullptr); }), 57);
  EXPECT_FALSE(fs::exists(again));
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("drf/a.txt")), "alpha");
  // Passed on, not shown: the caller tells the user, and only once.
  EXPECT_TRUE(m_ui.Boxes().empty());
}

TEST_F(ArchiveOpsTest, DelfOfAnUnknownNameIsShownAndChangesNothing) {
  const std::string archive = MakeArchive("x.qma", {{"a.txt", "alpha"}});
  const std::string before = qmtest::ReadFile(archive);
  const std::vector<std::string> names{"zzz"};
  // An unknown name is shown in a box, the call returns 1, and the archive keeps every byte.
  EXPECT_EQ(DELF(archive.c_str(), &names, kPassword, 0, nullptr), 1);
  EXPECT_NE(TakeBox(), "");
  EXPECT_EQ(qmtest::ReadFile(archive), before);
}

TEST_F(ArchiveOpsTest, DrfExtractsThenRemoves) {
  const std::string archive = MakeArchive("x.qma", {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
  // The names are given out of list order; both entries are still extracted and removed, and only
  // b.txt remains.
  const std::vector<std::string> names{"c.txt", "a.txt"};
  ASSERT_EQ(DRF(archive.c_str(), &names, m_dir.File("out").c_str(), kPassword, 0, nullptr), 1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/a.txt")), "alpha");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/c.txt")), "gamma");
  EXPECT_EQ(Contents(archive), (Contents_t{{"b.txt", "beta"}}));
}

TEST_F(ArchiveOpsTest, DrfKeepsAnEntryWhoseExtractionWasDeclined) {
  // With the overwrite setting at 0, the existing out/a.txt is kept. The test expects a.txt to
  // stay in the archive while b.txt is extracted and removed.
  CQMRegistry().WriteBYTE(encreg::szBOverwrite, 0, nullptr);
  const std::string archive = MakeArchive("x.qma", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  m_dir.Write("out/a.txt", "the user's own file");
  const std::vector<std::string> names{"a.txt", "b.txt"};
  ASSERT_EQ(DRF(archive.c_str(), &names, m_dir.File("out").c_str(), kPassword, 0, nullptr), 1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/a.txt")), "the user's own file");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/b.txt")), "beta");
  EXPECT_EQ(Contents(archive), (Contents_t{{"a.txt", "alpha"}}));
}

// Declining to overwrite, the user may write the file under another name:
// that entry was extracted and goes; one whose Save As was cancelled stays.
TEST_F(ArchiveOpsTest, DrfRemovesAnEntryExtractedUnderASaveAsName) {
  CQMRegistry().WriteBYTE(encreg::szBOverwrite, 0, nullptr);
  const std::string archive = MakeArchive("x.qma", {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
  m_dir.Write("out/a.txt", "the user's own a");
  m_dir.Write("out/b.txt", "the user's own b");
  // The replies are taken in the order they are asked for. For a.txt: No to overwriting, then a
  // Save As path. For b.txt: No, then a cancelled Save As.
  m_ui.QueueAnswer(IDNO);
  m_ui.QueuePath(m_dir.File("out/a-copy.txt"));
  m_ui.QueueAnswer(IDNO);
  m_ui.QueuePath(std::nullopt);
  const std::vector<std::string> names{"a.txt", "b.txt"};
  ASSERT_EQ(DRF(archive.c_str(), &names, m_dir.File("out").c_str(), kPassword, 0, nullptr), 1);
  // Unused() of 0 means every queued reply was taken, so both files were asked about.
  EXPECT_EQ(m_ui.Unused(), 0u);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/a-copy.txt")), "alpha");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/a.txt")), "the user's own a");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/b.txt")), "the user's own b");
  // b.txt stays because its Save As was cancelled, and c.txt because it was never named.
  EXPECT_EQ(Contents(archive), (Contents_t{{"b.txt", "beta"}, {"c.txt", "gamma"}}));
}

// Only a key file (1) or a key block (2) marks a new archive's entries
// key-based with the key's ID; other kinds of key block write them as
// peers do, without, and the same material reads them back.
TEST_F(ArchiveOpsTest, AftaMarksEntriesKeyBasedOnlyForKinds1And2) {
  CCryptProcessor probe;
  probe.SetAlgMode(kCode);
  const std::string key = entrytest::KeyBlock(probe, 5);
  const std::vector<std::string> files{m_dir.Write("in/a.txt", "alpha")};
  // The same key block is passed with kinds 2, 3 and 7. Byte 5 must carry kFlagKeyBased only for
  // kind 2.
  for (const int32_t kind : {2, 3, 7}) {
    SCOPED_TRACE(kind);
    const std::string archive = m_dir.File("kind" + std::to_string(kind) + ".qma");
    ASSERT_EQ(AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, key.data(), kind, nullptr, kCode, nullptr, 0), 1);
    const std::string bytes = qmtest::ReadFile(archive);
    const bool keyBased = kind == 2;
    EXPECT_EQ(bytes[5] & CCryptProcessor::kFlagKeyBased, keyBased ? CCryptProcessor::kFlagKeyBased : 0);
    const std::string out = m_dir.File("out" + std::to_string(kind));
    // Each archive is read back with the same material and kind it was written with.
    ASSERT_EQ(DAF(archive.c_str(), out.c_str(), key.data(), kind, nullptr), 1);
    EXPECT_EQ(qmtest::ReadFile(out + "/a.txt"), "alpha");
    EXPECT_EQ(TakeBox(), "");
  }
  EXPECT_EQ(fs::file_size(m_dir.File("kind2.qma")), fs::file_size(m_dir.File("kind3.qma")) + 16)
      << "the key ID is stored only for kind 2";
}

// Plants a file under the journal's name once the replacement of `replaced`
// is appended, so that the removal of the entry it replaces fails, and takes
// it away when the adding moves on to the next file.
class ForeignJournalSink : public qm::progress::Sink {
 public:
  // The constructor installs a journal-step hook that plants a file only while armed. The
  // destructor removes the hook, so later tests do not inherit it.
  ForeignJournalSink(std::string archive, std::string replaced)
      : m_journal(qm::engine::JournalPathFor(archive)), m_replaced(std::move(replaced)) {
    qm::engine::SetJournalStepHook([this] {
      // The file is planted at most once per arming, and never over a journal that already exists.
      if (!m_armed || fs::exists(m_journal)) return;
      std::ofstream(m_journal) << "not a journal";
      m_armed = false;
    });
  }
  ~ForeignJournalSink() override { qm::engine::SetJournalStepHook(nullptr); }
  void SetRange(uint64_t) override {}
  void Step(uint64_t) override {}
  void ShowLabel(const std::string& text) override {
    // A label equal to the replacing file's path arms the hook. Any other label deletes the
    // planted file, so the next file (b.txt) runs against a clear path.
    if (text == m_replaced) m_armed = true;
    else fs::remove(m_journal);
  }
  bool Pump() override { return true; }

 private:
  std::string m_journal;
  std::string m_replaced;
  bool m_armed = false;
};

TEST_F(ArchiveOpsTest, AftaKeepsOutOnlyTheFileWhoseReplacementCouldNotRemoveTheOld) {
  SetFileExists(0);
  const std::string old = RandomBytes(200000, 8);
  const std::string archive = MakeArchive("replace.qma", {{"a.txt", old}, {"c.txt", "gamma"}});
  const std::string replacing = m_dir.Write("in/a.txt", "new alpha");
  const std::vector<std::string> files{replacing, m_dir.Write("in/b.txt", "beta")};
  ForeignJournalSink sink(archive, replacing);
  qm::ops::AddToArchiveRequest request;
  request.archive = archive;
  // Unlike the Assign used earlier, the key here is borrowed and marked as a passphrase.
  request.key.Borrow(qm::crypto::KeyKind::Passphrase, kPassword);
  request.progress = &sink;
  request.baseFolder = m_dir.File("in");
  request.files = files;
  const qm::ops::ArchiveOutcome outcome = qm::ops::AddToArchive(request);
  EXPECT_EQ(outcome.status, qm::ops::Status::Failed);
  const std::string message = outcome.Message();
  // The message names a.txt's source path under "could not be removed" and does not mention b.txt,
  // which went in normally.
  EXPECT_NE(message.find("could not be removed:\n" + replacing + "\n"), std::string::npos) << message;
  EXPECT_EQ(message.find("b.txt"), std::string::npos) << message;
  Contents_t contents = Contents(archive);
  // EXPECT_TRUE is used instead of EXPECT_EQ, so a failure does not print the 200000 random bytes.
  EXPECT_TRUE(contents["a.txt"] == old) << "the old a.txt stays";
  contents.erase("a.txt");
  EXPECT_EQ(contents, (Contents_t{{"b.txt", "beta"}, {"c.txt", "gamma"}})) << "the run went on with b.txt";
  // No journal path is left at the end, the planted file included.
  EXPECT_FALSE(fs::exists(qm::engine::JournalPathFor(archive)));
}

// A first adding killed once its journal stood leaves an empty file that
// the next open cuts back to nothing: adding starts that archive afresh,
// where an empty file without such a journal is refused with code 6.
TEST_F(ArchiveOpsTest, AftaStartsAfreshAnArchiveWhoseFirstAddingWasInterrupted) {
  const std::string archive = m_dir.File("first.qma");
  const std::vector<std::string> files{m_dir.Write("in/a.txt", "alpha")};
  // The first adding runs in a forked child that the journal hook kills, leaving the archive's
  // journal behind.
  const pid_t child = ::fork();
  if (child == 0) {
    qm::engine::SetJournalStepHook([] { ::raise(SIGKILL); });
    AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, kPassword, 0, nullptr, kCode, nullptr, 0);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "killed during the first adding";
  ASSERT_TRUE(fs::exists(qm::engine::JournalPathFor(archive)));
  // An empty file with no journal beside it, for comparison with the interrupted archive.
  const std::string empty = m_dir.Write("empty.qma", "");
  char err[128] = "";
  EXPECT_EQ(AFTA(empty.c_str(), m_dir.File("in").c_str(), &files, kPassword, 0, nullptr, kCode, err, sizeof err), 0);
  EXPECT_EQ(std::string(err), "Cannot read file: " + empty);
  // The same call on the interrupted archive succeeds; err is reused and printed if it fails.
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, kPassword, 0, nullptr, kCode, err, sizeof err), 1)
      << err;
  EXPECT_EQ(Contents(archive), (Contents_t{{"a.txt", "alpha"}}));
}

TEST_F(ArchiveOpsTest, AftaLeavesNoEmptyArchiveWhenNothingCouldBeAdded) {
  const std::string archive = m_dir.File("never.qma");
  m_dir.Write(std::string(200, 'd') + "/" + std::string(100, 'n'), "x");
  std::vector<std::string> files{m_dir.File(std::string(200, 'd'))};
  // The only file is too long to add, so nothing is added. The new archive is never left on disk,
  // although AFTA returns 1 after showing the failure.
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.Str().c_str(), &files, kPassword, 0, nullptr, 3, nullptr, 0), 1);
  EXPECT_NE(TakeBox(), "");
  EXPECT_FALSE(fs::exists(archive));
}

// A new archive refused at the open (a code that names no cipher, a key
// file that cannot be read) leaves no empty file for the next call to take
// for an existing archive.
TEST_F(ArchiveOpsTest, AftaRefusedAtTheOpenLeavesNothingBehind) {
  const std::string source = m_dir.Write("in/a.txt", "alpha");
  const std::string archive = m_dir.File("new.qma");
  const std::string missingKey = m_dir.File("missing.qmk");
  std::vector<std::string> files{source};
  struct Case {
    const char* name;
    const void* material;
    int kind;
    int code;
  };
  // Code 41 names no cipher, and kind 1 points at a key file that does not exist. Both are refused
  // with return 0 and a message in err.
  for (const Case& refused : {Case{"a code above 40", kPassword, 0, 41},
                              Case{"an unusable key file", missingKey.c_str(), 1, 3}}) {
    SCOPED_TRACE(refused.name);
    char err[256] = "";
    EXPECT_EQ(AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, refused.material, refused.kind, nullptr,
                   refused.code, err, sizeof err),
              0);
    EXPECT_STRNE(err, "");
    EXPECT_FALSE(fs::exists(archive));
  }
  // A normal AFTA on the same path then succeeds, so no leftover file got in its way.
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, kPassword, 0, nullptr, 3, nullptr, 0), 1);
  EXPECT_EQ(Contents(archive), (Contents_t{{"a.txt", "alpha"}}));
}

TEST_F(ArchiveOpsTest, AnArchiveThatCannotBeCreatedIsCode3WithItsPath) {
  const std::string source = m_dir.Write("in/a.txt", "alpha");
  const std::string archive = m_dir.File("no such folder/new.qma");
  CArchiveProcessor processor;
  try {
    // The folder does not exist, so creating the archive with code 3 throws a CQMException
    // carrying QM_OPEN_FAILED and the archive's path as Text1.
    processor.OpenArchive(archive, kPassword, 0, 3, false);
    ADD_FAILURE() << "the archive cannot be created";
  } catch (CQMException* failure) {
    EXPECT_EQ(failure->Code(), QM_OPEN_FAILED);
    EXPECT_EQ(failure->Text1(), archive);
    failure->Delete();
  }
}

// A write that fails while an existing archive grows (a full disk: here a
// limit on the file size) names the archive and the system's cause, and the
// archive stays as it was.
TEST_F(ArchiveOpsTest, AFailedWriteWhileAddingNamesTheArchiveAndTheCause) {
  const std::string archive = MakeArchive("full.qma", {{"a.txt", "alpha"}});
  const std::string before = qmtest::ReadFile(archive);
  // b.bin is a new entry that grows the file. a.txt, with SetFileExists(0), replaces the existing
  // entry. Both sources are 400000 random bytes.
  m_dir.Write("in/b.bin", RandomBytes(400000, 7));
  m_dir.Write("in/a.txt", RandomBytes(400000, 8));
  SetFileExists(0);
  for (const char* name : {"b.bin", "a.txt"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> files{m_dir.File(std::string("in/") + name)};
    // The old limit is saved so it can be restored right after the call.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored, so crossing the file-size limit makes the write fail instead of ending
    // the test process.
    const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // The limit allows only 100000 bytes beyond the current archive, less than the 400000-byte
    // source, so the write fails partway.
    const rlimit limit{before.size() + 100000, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The limit is lifted straight after AFTA, before any check runs or any file is read.
    const int result = AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, kPassword, 0, nullptr, 0, nullptr, 0);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 1) << "shown by the operation itself";
    const std::string box = TakeBox();
    // "File too large." is the system's text for a write past the file-size limit, shown together
    // with the archive's path.
    EXPECT_NE(box.find("Cannot read or write file: " + archive + "\nFile too large. The archive was left as it was."),
              std::string::npos)
        << box;
    EXPECT_EQ(qmtest::ReadFile(archive), before);
  }
}

TEST_F(ArchiveOpsTest, RefrReplacesAnEntryByTheSourceInTheEntrysFolder) {
  const std::string archive = MakeArchive("x.qma", {{"d\\a.txt", "alpha"}, {"b.txt", "beta"}});
  const std::string source = m_dir.Write("edited.tmp", "alpha, edited");
  // "D\A.TXT" finds d\a.txt regardless of case. The replacement takes the source's file name,
  // edited.tmp, in the folder spelled as given: "D".
  ASSERT_EQ(REFR(archive.c_str(), "D\\A.TXT", source.c_str(), kPassword, 0, nullptr), 1);
  EXPECT_EQ(Contents(archive), (Contents_t{{"b.txt", "beta"}, {"D\\edited.tmp", "alpha, edited"}}));
  EXPECT_EQ(TakeBox(), "");
}

TEST_F(ArchiveOpsTest, RefrWithAMissingSourceKeepsTheEntry) {
  const std::string archive = MakeArchive("x.qma", {{"a.txt", "alpha"}});
  const std::string before = qmtest::ReadFile(archive);
  // A missing source makes REFR return 0, show a box, and leave the archive byte for byte.
  EXPECT_EQ(REFR(archive.c_str(), "a.txt", m_dir.File("nothing").c_str(), kPassword, 0, nullptr), 0);
  EXPECT_NE(TakeBox(), "");
  EXPECT_EQ(qmtest::ReadFile(archive), before);
}

// A stand-in for the desktop's opener: records its arguments, exits with `status`.
class ArchiveOpenTest : public ArchiveTest {
 protected:
  // Writes a script named xdg-open into bin and puts bin first on PATH so it is found first. The
  // script writes each argument followed by '|' into "opened", then exits with status.
  void InstallOpener(int status) {
    const std::string script = m_dir.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" +
                                                               m_dir.File("opened") + "\"\nexit " +
                                                               std::to_string(status) + "\n");
    // owner_all makes the script executable.
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The old PATH is saved so TearDown can restore it.
    m_oldPath = path ? path : "";
    ::setenv("PATH", (m_dir.File("bin") + ":" + m_oldPath).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", m_oldPath.c_str(), 1);
    ArchiveTest::TearDown();
  }
  std::string m_oldPath;
};

TEST_F(ArchiveOpenTest, DecryptsToAPrivateFileAndHandsItToTheOpener) {
  InstallOpener(0);
  const std::string archive = MakeArchive("x.qma", {{"a.txt", "alpha"}, {"b b.txt", RandomBytes(70000, 8)}});
  // The name contains "; rm -rf", so handing it to a shell would split it. "opened" must hold
  // exactly temp + "|", a single argument.
  const std::string temp = m_dir.File("view; rm -rf x.txt");
  // "B B.TXT" finds "b b.txt" without case, space included.
  ASSERT_EQ(OF(archive.c_str(), "B B.TXT", temp.c_str(), kPassword, 0, nullptr), 1);
  EXPECT_EQ(qmtest::ReadFile(temp), RandomBytes(70000, 8));
  struct stat status;
  ASSERT_EQ(::stat(temp.c_str(), &status), 0);
  // The decrypted copy is readable and writable by its owner alone (0600).
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("opened")), temp + "|") << "one argument, no shell";
  EXPECT_EQ(TakeBox(), "");
}

TEST_F(ArchiveOpenTest, TellsTheUserWhenNoProgramIsAssociated) {
  InstallOpener(3);
  const std::string archive = MakeArchive("x.qma", {{"a.odd", "alpha"}});
  const std::string temp = m_dir.File("a.odd");
  // An exit status of 3 from the opener is reported as no associated program. OF still returns 1.
  ASSERT_EQ(OF(archive.c_str(), "a.odd", temp.c_str(), kPassword, 0, nullptr), 1);
  EXPECT_EQ(TakeBox(), "No program is associated with the file\n" + temp);
}

TEST_F(ArchiveOpenTest, UnwritableTemporaryPathIsShownAndNotAnError) {
  InstallOpener(0);
  const std::string archive = MakeArchive("x.qma", {{"a.txt", "alpha"}});
  const std::string temp = m_dir.File("no/such/folder/a.txt");
  // A temporary path in missing folders is shown in a box. OF returns 1, and the opener never
  // runs.
  ASSERT_EQ(OF(archive.c_str(), "a.txt", temp.c_str(), kPassword, 0, nullptr), 1);
  EXPECT_EQ(TakeBox(), "Cannot open the file:\n" + temp + "\nProbably, file is opened by other program.");
  EXPECT_FALSE(fs::exists(m_dir.File("opened")));
}

}  // namespace
