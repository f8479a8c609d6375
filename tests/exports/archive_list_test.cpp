// Loading an archive's list, the exported content records, and the checks
// that stop every operation before it changes anything: a wrong password or
// key, and a damaged entry anywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine/archive_fixture.h"
#include "engine/archive/archive_records.h"
#include "engine/archive/archive_journal.h"
#include "engine/format/entry_format.h"
#include "engine/entry_reference.h"
#include "frame/qm_exception.h"
#include "platform/heap.h"

namespace {

using namespace archivetest;
using entrytest::RandomBytes;
namespace fs = std::filesystem;

// The exact message-box text the refusal tests expect for a damaged entry.
// ExpectEveryExportRefuses compares the whole box against it, so any change to the wording has to
// be made here as well.
constexpr char kBadChecksum[] = "Wrong file checksum. File may be corrupted or has incorrect format.";

// Turns a caught exception into the number the tests compare, and frees it in every case. A
// CException that is not a CQMException gives -1, which matches no expected code, so an exception
// of the wrong type fails the check instead of passing.
int CodeOf(CException* failure) {
  auto* qm = dynamic_cast<CQMException*>(failure);
  const int code = qm ? qm->Code() : -1;
  // The exception is caught by pointer and released here after Code() has been read, so each catch
  // that calls CodeOf must not call Delete again.
  failure->Delete();
  return code;
}

class ArchiveListTest : public ArchiveTest {};

// The entries are written in the order b, C\sub, a. The list comes back as a, b, C\sub, so it is
// sorted by name and not by position in the file. Because "C\sub.txt" sorts after "b.txt", the
// comparison ignores case; a plain byte order would put "C" first.
TEST_F(ArchiveListTest, ListsInNameOrderWhateverTheFileOrder) {
  const std::string archive =
      MakeArchive("three.qma", {{"b.txt", "bb"}, {"C\\sub.txt", "ccc"}, {"a.txt", "a"}});
  CArchiveProcessor processor;
  processor.OpenArchive(archive, kPassword, 0, 0, false);
  processor.LoadArchiveList();
  EXPECT_EQ(processor.Names(), (std::vector<std::string>{"a.txt", "b.txt", "C\\sub.txt"}));
  EXPECT_EQ(processor.GetFileCount(), 3);
  // The total size is 6 = 2 + 3 + 1, the lengths of the sources "bb", "ccc" and "a" added
  // together.
  EXPECT_EQ(processor.GetTotalSize(), 6u);
  // The lookup ignores case, so "c\SUB.TXT" finds the entry stored as "C\sub.txt". Its stored name
  // is split at the backslash into m_relativeFolder "C" and m_fileName "sub.txt".
  const CFileInfo* sub = processor.Find("c\\SUB.TXT");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->m_fileName, "sub.txt");
  EXPECT_EQ(sub->m_relativeFolder, "C");
  const CFileInfo* first = processor.Find("b.txt");
  ASSERT_NE(first, nullptr);
  // b.txt was written first, so its entry starts at offset 0. m_entryOffset is the entry's
  // position in the file, not its rank in the sorted list.
  EXPECT_EQ(first->m_entryOffset, 0u);
  processor.CloseArchive();
  // Contents reads the archive afresh after CloseArchive. It shows that loading the list and
  // closing left every entry as it was written.
  EXPECT_EQ(Contents(archive), (std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "bb"}, {"C\\sub.txt", "ccc"}}));
}

TEST_F(ArchiveListTest, ARepeatedNameIsOneEntryButNamesDifferingInCaseStayApart) {
  // Written where names keep their case, an archive can hold both spellings;
  // each must stay reachable, while an exact repeat still replaces.
  const std::string archive = MakeArchive(
      "case.qma", {{"Note.txt", "first"}, {"x", "x"}, {"NOTE.TXT", "second!"}, {"Note.txt", "third"}});
  CArchiveProcessor processor;
  processor.OpenArchive(archive, kPassword, 0, 0, false);
  processor.LoadArchiveList();
  // Four writes leave three names. The second "Note.txt" replaced the first, while "NOTE.TXT" kept
  // its own entry. "NOTE.TXT" is listed before "Note.txt".
  EXPECT_EQ(processor.Names(), (std::vector<std::string>{"NOTE.TXT", "Note.txt", "x"}));
  // "first" and "third" are both 5 bytes long, so the size alone cannot tell which "Note.txt"
  // survived; the offset check that follows settles it.
  EXPECT_EQ(processor.Find("Note.txt")->m_size, 5u);
  // The surviving "Note.txt" lies beyond "NOTE.TXT", which was the third write. It must therefore
  // be the fourth write, holding "third".
  EXPECT_GT(processor.Find("Note.txt")->m_entryOffset, processor.Find("NOTE.TXT")->m_entryOffset);
  // Both calls return the same pointer: when only one entry matches a name without case, a
  // differently cased spelling still resolves to it.
  EXPECT_EQ(processor.Find("X"), processor.Find("x")) << "a single entry is still found without case";
  try {
    // "note.txt" equals neither stored spelling exactly but matches both without case, so Find
    // throws instead of picking one. The message lists both candidates in list order.
    processor.Find("note.txt");
    ADD_FAILURE() << "an ambiguous name was resolved";
  } catch (CException* failure) {
    EXPECT_EQ(failure->Message(),
              "The name note.txt matches several entries of the archive, which differ only in case:\n"
              "NOTE.TXT\nNote.txt\nGive one of them exactly as listed.");
    failure->Delete();
  }
  processor.CloseArchive();
  EXPECT_EQ(Contents(archive),
            (std::map<std::string, std::string>{{"NOTE.TXT", "second!"}, {"Note.txt", "third"}, {"x", "x"}}));
}

TEST_F(ArchiveListTest, ContentRecordsFollowTheFixedLayout) {
  // The name is 200 + 1 + 54 = 255 characters long, short enough to fit the record's name field
  // whole; the next test shows the cut at 259.
  const std::string longName = std::string(200, 'd') + "\\" + std::string(54, 'n');
  const std::string archive = MakeArchive("records.qma", {{"z.bin", RandomBytes(1000, 1)}, {longName, "xyz"}});
  QMHeap* heap = QMHeapCreate();
  void* records[3] = {};
  // A result of 1 is success. The array has room for three pointers, but only two entries exist,
  // so the test expects the third slot to stay null.
  ASSERT_EQ(ExportArchiveContent(heap, records, archive.c_str(), kPassword, 0), 1);
  ASSERT_NE(records[0], nullptr);
  ASSERT_NE(records[1], nullptr);
  EXPECT_EQ(records[2], nullptr);
  // The long name is in the second record even though "d..." sorts before "z.bin". The records
  // follow the order in which the entries were written, where z.bin came first, not the sorted
  // order that LoadArchiveList produces.
  const auto* second = static_cast<const uint8_t*>(records[1]);
  // The name starts at byte 0 and ends with a zero byte; std::string built from a char pointer
  // stops at that zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second)), longName);
  // For this entry the four bytes at 260, between the name field and the size, are expected to be
  // zero.
  EXPECT_EQ(entrytest::U32At(std::string(reinterpret_cast<const char*>(second), 288), 260), 0u);
  const std::string bytes(reinterpret_cast<const char*>(second), 288);
  // The source size is stored at byte 264: 3 for "xyz".
  EXPECT_EQ(entrytest::U32At(bytes, 264), 3u);
  const std::string file = qmtest::ReadFile(archive);
  // The entry's position in the file is stored at byte 268. U32At(file, 1) + 4 is the same
  // expression the damage test uses to locate the second entry.
  EXPECT_EQ(entrytest::U32At(bytes, 268), entrytest::U32At(file, 1) + 4) << "the second entry's offset";
  CArchiveProcessor processor;
  processor.OpenArchive(archive, kPassword, 0, 0, false);
  processor.LoadArchiveList();
  const CFileInfo* entry = processor.Find(longName);
  // Bytes 272 to 287 hold the creation time and then the last-write time, each as a FILETIME with
  // the low half before the high half. They are compared with what LoadArchiveList reads for the
  // same entry, so a record is 288 bytes in all.
  EXPECT_EQ(entrytest::U32At(bytes, 272), entry->m_creation.dwLowDateTime);
  EXPECT_EQ(entrytest::U32At(bytes, 276), entry->m_creation.dwHighDateTime);
  EXPECT_EQ(entrytest::U32At(bytes, 280), entry->m_lastWrite.dwLowDateTime);
  EXPECT_EQ(entrytest::U32At(bytes, 284), entry->m_lastWrite.dwHighDateTime);
  QMHeapDestroy(heap);
}

TEST_F(ArchiveListTest, ContentRecordCutsALongNameTo259Characters) {
  qm::engine::EntryHeader header;
  header.name = std::string(300, 'q');
  header.sourceSize = 0x01020304;
  uint8_t record[qm::engine::kContentRecordSize];
  // The record is filled with 0xEE first, so bytes that FillContentRecord writes as zero can be
  // told apart from bytes it leaves untouched.
  std::memset(record, 0xEE, sizeof record);
  // 77 is passed as the entry's offset; the check at 268 reads it back.
  qm::engine::FillContentRecord(record, header, 77);
  // The 300-character name is cut to 259 characters, which keeps a terminating zero inside the
  // name field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record)), std::string(259, 'q'));
  // Bytes 259 through 263 must all be zero: the terminator, then the rest of the name field up to
  // the size at 264.
  for (size_t i = 259; i < 264; ++i) EXPECT_EQ(record[i], 0) << i;
  const std::string bytes(reinterpret_cast<const char*>(record), sizeof record);
  // 0x01020304 has four distinct bytes, so a size stored in the other byte order would show up
  // here.
  EXPECT_EQ(entrytest::U32At(bytes, 264), 0x01020304u);
  EXPECT_EQ(entrytest::U32At(bytes, 268), 77u);
}

// Every export on an archive it must not change; returns the code of a
// CQMException passed on, or the export's result.
struct Attempt {
  const char* name;
  // Each attempt receives the archive path, the key material and its kind, and returns the
  // export's result. ExportArchiveContent's attempt instead returns 100 plus the code of a failure
  // it catches.
  std::function<int(ArchiveTest&, const std::string& archive, const void* material, int32_t kind)> run;
};

// folder is captured by value in each lambda, so the destination paths stay valid after this
// function returns. Each destination (daf, dsf, drf, of.tmp) has its own name, so
// ExpectEveryExportRefuses can check every one of them.
std::vector<Attempt> EveryExport(const std::string& folder) {
  // names is static so that lambdas without captures can pass its address, and it outlives the
  // returned attempts. Every attempt that takes a list of names works on "a.txt" alone.
  static std::vector<std::string> names{"a.txt"};
  static std::vector<std::string> sources;
  return {
      {"ExportArchiveContent",
       [](ArchiveTest&, const std::string& a, const void* m, int32_t k) {
         QMHeap* heap = QMHeapCreate();
         void* records[8] = {};
         int result = 0;
         try {
           result = ExportArchiveContent(heap, records, a.c_str(), m, k);
         } catch (CException* failure) {
           // Failures are mapped to 100 + code, so a refusal (151 for code 51) cannot be mistaken
           // for an ordinary result of 0 or 1.
           result = 100 + CodeOf(failure);
         }
         QMHeapDestroy(heap);
         return result;
       }},
      {"AFTA",
       [folder](ArchiveTest&, const std::string& a, const void* m, int32_t k) {
         // new.txt is written by ExpectEveryExportRefuses before any attempt runs. AFTA and REFR
         // therefore have a real source, and only the archive can make them fail.
         std::vector<std::string> files{folder + "/new.txt"};
         return AFTA(a.c_str(), folder.c_str(), &files, m, k, nullptr, 0, nullptr, 0);
       }},
      {"DAF", [folder](ArchiveTest&, const std::string& a, const void* m, int32_t k) {
         return DAF(a.c_str(), (folder + "/daf").c_str(), m, k, nullptr);
       }},
      {"DSF", [folder](ArchiveTest&, const std::string& a, const void* m, int32_t k) {
         return DSF(a.c_str(), &names, (folder + "/dsf").c_str(), m, k, nullptr);
       }},
      {"DELF", [](ArchiveTest&, const std::string& a, const void* m, int32_t k) {
         return DELF(a.c_str(), &names, m, k, nullptr);
       }},
      {"DRF", [folder](ArchiveTest&, const std::string& a, const void* m, int32_t k) {
         return DRF(a.c_str(), &names, (folder + "/drf").c_str(), m, k, nullptr);
       }},
      {"OF", [folder](ArchiveTest&, const std::string& a, const void* m, int32_t k) {
         return OF(a.c_str(), "a.txt", (folder + "/of.tmp").c_str(), m, k, nullptr);
       }},
      {"REFR", [folder](ArchiveTest&, const std::string& a, const void* m, int32_t k) {
         return REFR(a.c_str(), "a.txt", (folder + "/new.txt").c_str(), m, k, nullptr);
       }},
  };
}

class ArchiveRefusalTest : public ArchiveTest {
 protected:
  // Runs every export and expects the archive untouched, nothing extracted
  // and `text` shown (or `code` passed on by ExportArchiveContent).
  void ExpectEveryExportRefuses(const std::string& archive, const void* material, int32_t kind,
                                const std::string& text, int code) {
    // new.txt is written before the snapshot is taken, so creating it does not count as a change
    // to the archive.
    m_dir.Write("new.txt", "new contents");
    // The archive's bytes are compared with this snapshot after every single attempt, not just
    // once at the end.
    const std::string before = qmtest::ReadFile(archive);
    for (const Attempt& attempt : EveryExport(m_dir.Str())) {
      SCOPED_TRACE(attempt.name);
      const int result = attempt.run(*this, archive, material, kind);
      // ExportArchiveContent passes its failure on and shows nothing, so it must yield 100 + code
      // with an empty box. Every other export shows the text itself and returns 0.
      if (std::string(attempt.name) == "ExportArchiveContent") {
        EXPECT_EQ(result, 100 + code);
        EXPECT_EQ(TakeBox(), "");
      } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(TakeBox(), text);
      }
      EXPECT_EQ(qmtest::ReadFile(archive), before);
    }
    // These are checked once after the loop: each attempt writes to its own destination, so none
    // of them may exist at the end.
    for (const char* folder : {"daf", "dsf", "drf"}) EXPECT_FALSE(fs::exists(m_dir.File(folder))) << folder;
    EXPECT_FALSE(fs::exists(m_dir.File("of.tmp")));
  }
};

TEST_F(ArchiveRefusalTest, WrongPasswordGives51BeforeAnythingChanges) {
  const std::string archive = MakeArchive("pw.qma", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  ExpectEveryExportRefuses(archive, "wrong horse", 0, "Invalid password.", 51);
}

TEST_F(ArchiveRefusalTest, WrongKeyGives55BeforeAnythingChanges) {
  const std::string archive = m_dir.File("key.qma");
  CCryptProcessor probe;
  // Two key blocks are made from different seeds for the same cipher: one writes the archive, the
  // other is the wrong key.
  probe.SetAlgMode(kCode);
  const std::string key = entrytest::KeyBlock(probe, 7);
  const std::string other = entrytest::KeyBlock(probe, 9);
  {
    CArchiveProcessor processor;
    processor.OpenArchive(archive, key.data(), 2, kCode, false);
    processor.AddFileAs(m_dir.Write("a.txt", "alpha"), "a.txt");
  }
  CArchiveProcessor reader;
  // The reader passes code 0, so the cipher has to come from the archive itself. Finding a.txt
  // proves that the right key opens it, so the later refusal is due to the key alone.
  reader.OpenArchive(archive, key.data(), 2, 0, false);
  reader.LoadArchiveList();
  EXPECT_NE(reader.Find("a.txt"), nullptr);
  reader.CloseArchive();
  ExpectEveryExportRefuses(archive, other.data(), 2, "Invalid encryption key or file content is corrupted.", 55);
}

// A file that ends before byte 6 holds no archive: every operation refuses
// it with code 6 whatever the password, rather than take it for an empty
// archive that any key opens.
TEST_F(ArchiveRefusalTest, AFileEndingBeforeByte6GivesCode6ForEveryOperation) {
  // There are two short files: an empty one, and the first 6 bytes of a real archive, which end
  // just before byte 6. Both passwords give code 6, so the password check is never reached.
  for (const std::string& bytes : {std::string(), qmtest::ReadFile(MakeArchive("whole.qma", {{"a.txt", "alpha"}})).substr(0, 6)}) {
    SCOPED_TRACE(bytes.size());
    // Every round writes over the same path, replacing the bytes of the round before.
    const std::string archive = m_dir.Write("short.qma", bytes);
    for (const char* password : {kPassword, "wrong horse"}) {
      SCOPED_TRACE(password);
      ExpectEveryExportRefuses(archive, password, 0, "Cannot read file: " + archive, 6);
    }
  }
}

TEST_F(ArchiveRefusalTest, DamagedEntryAnywhereGives54ForEveryOperation) {
  // a.txt is 70000 bytes long, so position 30000 falls well inside its data.
  const Entries entries{{"a.txt", RandomBytes(70000, 2)}, {"b.txt", RandomBytes(5000, 3)}, {"c.txt", "c"}};
  const std::string clean = qmtest::ReadFile(MakeArchive("clean.qma", entries));
  const size_t second = entrytest::U32At(clean, 1) + 4;
  // Inside the first entry's data, the second entry's name, the last checksum byte.
  for (const size_t position : {size_t(30000), second + 45, clean.size() - 1}) {
    SCOPED_TRACE(position);
    std::string damaged = clean;
    // XOR with 0x20 flips one bit, so each damaged copy differs from the clean one in exactly one
    // byte.
    damaged[position] = char(damaged[position] ^ 0x20);
    const std::string archive = m_dir.Write("damaged.qma", damaged);
    ExpectEveryExportRefuses(archive, kPassword, 0, kBadChecksum, 54);
  }
}

TEST_F(ArchiveRefusalTest, WalkAcrossReadPiecesFindsDamageInAnyOfThem) {
  // Sizes that put headers, data and checksums across the walk's 1 MiB pieces.
  const Entries entries{{"a", RandomBytes(1048400, 21)}, {"b", RandomBytes(300, 22)},
                        {"c", RandomBytes(1048576, 23)}, {"d", RandomBytes(2100000, 24)}, {"e", ""}};
  const std::string archive = MakeArchive("pieces.qma", entries);
  const std::string clean = qmtest::ReadFile(archive);
  // The clean archive reads back correctly before any damage, so a failure later can only come
  // from the flipped bit.
  EXPECT_EQ(Contents(archive), (std::map<std::string, std::string>(entries.begin(), entries.end())));
  // 1048600 is 24 bytes past the first 1 MiB (1048576), and clean.size() - 2 lies near the end of
  // the file. Each position is damaged in a separate round.
  for (const size_t position : {size_t(1048600), size_t(3000000), clean.size() - 2}) {
    SCOPED_TRACE(position);
    std::string damaged = clean;
    damaged[position] = char(damaged[position] ^ 1);
    // The damaged bytes are written over the same path that archive names, so the open that
    // follows sees them.
    m_dir.Write("pieces.qma", damaged);
    CArchiveProcessor processor;
    processor.OpenArchive(archive, kPassword, 0, 0, false);
    try {
      processor.LoadArchiveList();
      ADD_FAILURE() << "a damaged archive loaded";
    } catch (CException* failure) {
      EXPECT_EQ(CodeOf(failure), 54);
    }
  }
}

TEST_F(ArchiveRefusalTest, TruncatedArchiveGives54) {
  const std::string clean = qmtest::ReadFile(MakeArchive("whole.qma", {{"a.txt", "alpha"}, {"b.txt", "beta"}}));
  // Cutting the last 3 bytes leaves a file long enough to be read as an archive. The result is
  // code 54 for damage, not the code 6 given to files that end before byte 6.
  const std::string archive = m_dir.Write("cut.qma", clean.substr(0, clean.size() - 3));
  CArchiveProcessor processor;
  processor.OpenArchive(archive, kPassword, 0, 0, false);
  try {
    processor.LoadArchiveList();
    ADD_FAILURE() << "a cut archive loaded";
  } catch (CException* failure) {
    EXPECT_EQ(CodeOf(failure), 54);
  }
}

// Recovery runs before the key check, so even an open with a wrong password
// finishes a removal that a killed process left, but only with the
// archive's own journal; one beside another archive is left alone.
TEST_F(ArchiveRefusalTest, AWrongPasswordOpenFinishesOnlyTheArchivesOwnJournal) {
  const std::string pristine =
      qmtest::ReadFile(MakeArchive("pristine.qma", {{"a.bin", RandomBytes(200000, 31)}, {"b.txt", "beta"}}));
  // A copy of the archive whose removal of a.bin was killed once its journal stood.
  const auto interrupted = [&](const std::string& name) {
    const std::string archive = m_dir.Write(name, pristine);
    // The removal runs in a forked child, so the kill ends only that child. The hook raises
    // SIGKILL at a journal step, in the middle of DELF.
    const pid_t child = ::fork();
    if (child == 0) {
      qm::engine::SetJournalStepHook([] { ::raise(SIGKILL); });
      const std::vector<std::string> names{"a.bin"};
      DELF(archive.c_str(), &names, kPassword, 0, nullptr);
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "killed during the removal";
    // The archive is unchanged but its journal exists: the child was killed after writing the
    // journal and before the archive changed.
    EXPECT_EQ(qmtest::ReadFile(archive), pristine);
    EXPECT_TRUE(fs::exists(qm::engine::JournalPathFor(archive)));
    return archive;
  };

  const std::string own = interrupted("own.qma");
  // DAF still refuses the wrong password, but the recovery it ran first removed the journal and
  // finished dropping a.bin.
  EXPECT_EQ(DAF(own.c_str(), m_dir.File("daf").c_str(), "wrong horse", 0, nullptr), 0);
  EXPECT_EQ(TakeBox(), "Invalid password.");
  EXPECT_FALSE(fs::exists(qm::engine::JournalPathFor(own)));
  EXPECT_EQ(Contents(own), (std::map<std::string, std::string>{{"b.txt", "beta"}})) << "the removal was finished";

  const std::string copy = m_dir.Write("copy.qma", pristine);
  // copy.qma holds the same bytes as the archive the journal came from. Renaming puts another
  // archive's journal at copy's journal path, so only the journal's origin differs from the first
  // case.
  fs::rename(qm::engine::JournalPathFor(interrupted("other.qma")), qm::engine::JournalPathFor(copy));
  // The journal's bytes are saved here to show later that the refused open left it exactly as it
  // was.
  const std::string journal = qmtest::ReadFile(qm::engine::JournalPathFor(copy));
  EXPECT_EQ(DAF(copy.c_str(), m_dir.File("daf").c_str(), "wrong horse", 0, nullptr), 0);
  EXPECT_EQ(TakeBox(), "Invalid password.");
  EXPECT_EQ(qmtest::ReadFile(copy), pristine);
  EXPECT_EQ(qmtest::ReadFile(qm::engine::JournalPathFor(copy)), journal) << "left as it is";
  EXPECT_FALSE(fs::exists(m_dir.File("daf")));
}

TEST_F(ArchiveRefusalTest, MissingArchiveGivesCode7) {
  CArchiveProcessor processor;
  try {
    processor.OpenArchive(m_dir.File("none.qma"), kPassword, 0, 0, false);
    ADD_FAILURE() << "a missing archive opened";
  } catch (CException* failure) {
    EXPECT_EQ(CodeOf(failure), 7);
  }
  // A failed open with code 0 must not create the file it looked for.
  EXPECT_FALSE(fs::exists(m_dir.File("none.qma")));
}

}  // namespace
