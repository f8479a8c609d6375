// Wiping files: the passes, the renames, the delete and every failure path,
// with the real disk watched through the recording stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/notices.h"
#include "platform/win_types.h"
#include "progress/sink.h"
#include "qmprocs/qmprocs.h"
#include "support/doubles/recording_window.h"
#include "support/recording_notices.h"
#include "support/test_env.h"
#include "wipe/blur_names.h"
#include "wipe/overwrite.h"
#include "wipe/wipe_engine.h"
#include "wipe_fakes.h"

namespace fs = std::filesystem;
using qm::wipe::CWipeEngine;
using wipetest::Capture;
using wipetest::Outcome;
using wipetest::PatternBytes;
using wipetest::WriteRecord;

namespace {

// The generator is seeded with the size, so equal sizes always give equal bytes. Each char keeps
// the low 8 bits of one generator output.
std::string RandomBytes(size_t size) {
  std::mt19937 generator(size);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

class WipeEngineTest : public qmtest::ProfileTest {
 protected:
  // Each wipe goes through Capture, which returns the printed account, the thrown error's text,
  // and whether anything was thrown.
  Outcome Wipe(const std::string& path, uint32_t passes) {
    return Capture([&] { m_engine.WipePath(path, "", passes); });
  }

  qmtest::TempDir m_dir;
  wipetest::RecordingDisk m_disk;
  wipetest::FakeExtents m_extents;  // lists nothing: no file calls for a scan
  wipetest::FakeVolumes m_volumes;
  CWipeEngine m_engine{m_disk, m_extents, m_volumes};
};

}  // namespace

// No content means no writes. The name still goes through all 26 blur rounds, and "empty.txt" (5 +
// 3 characters) is deleted as ZZZZZ.ZZZ. The folder is left empty.
TEST_F(WipeEngineTest, AnEmptyFileIsRenamedAndDeletedWithoutAWrite) {
  const std::string path = m_dir.Write("empty.txt", "");
  const Outcome run = Wipe(path, 3);
  EXPECT_FALSE(run.threw) << run.error;
  EXPECT_EQ(run.out, path + "...deleted.\n");
  EXPECT_TRUE(m_disk.writes.empty());
  EXPECT_EQ(m_disk.renames.size(), 26u);
  EXPECT_EQ(m_disk.deleted, std::vector<std::string>{m_dir.File("ZZZZZ.ZZZ")});
  EXPECT_TRUE(fs::is_empty(m_dir.Path()));
}

TEST_F(WipeEngineTest, EveryByteIsOverwrittenNineTimesInChunksWithTheConfiguredPasses) {
  const std::string path = m_dir.Write("data.bin", RandomBytes(100000));
  // Passing 0 passes takes the profile's count, 3 for a fresh profile. Three passes of three
  // patterns make the nine pattern writes.
  const Outcome run = Wipe(path, 0);  // a fresh profile's 3 passes
  ASSERT_FALSE(run.threw) << run.error;

  // A single byte is written at offset 99999 before any pattern. After it, each of the nine
  // patterns goes out as 65536 + 34464 bytes.
  std::vector<WriteRecord> expected = {{99999, 1}};
  for (int i = 0; i < 9; ++i) expected.insert(expected.end(), {{0, 65536}, {65536, 34464}});
  EXPECT_EQ(m_disk.writes, expected);
  std::string log = "w";
  for (int pattern = 0; pattern < 9; ++pattern) log += "wws";  // each pattern synced before the next
  EXPECT_EQ(m_disk.log, log);
  // The bytes seen just before the delete are the last pass's random pattern.
  EXPECT_EQ(m_disk.bytesBeforeDelete, PatternBytes(2, 100000));
  EXPECT_EQ(run.out, path + "...deleted.\n");
  EXPECT_FALSE(fs::exists(path));
}

// Each recorded rename must equal BlurredName for rounds 0 to 25. The delete takes the round-25
// name.
TEST_F(WipeEngineTest, TheNameIsBlurredTwentySixTimesBeforeTheDelete) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    const char* last;
  } cases[] = {
      {"report.doc", "AAAAAA.AAA", "BBBBBB.BBB", "ZZZZZZ.ZZZ"},
      {"data", "AAAA", "BBBB", "ZZZZ"},
  };
  for (const Case& c : cases) {
    // The recording disk is cleared between cases so the counts and names belong to one name only.
    m_disk.renames.clear();
    m_disk.deleted.clear();
    const std::string path = m_dir.Write(c.name, "contents");
    ASSERT_FALSE(Wipe(path, 1).threw);
    ASSERT_EQ(m_disk.renames.size(), 26u) << c.name;
    for (int round = 0; round < 26; ++round)
      EXPECT_EQ(m_disk.renames[round], qm::wipe::BlurredName(path, round));
    EXPECT_EQ(m_disk.renames[0], m_dir.File(c.first));
    EXPECT_EQ(m_disk.renames[1], m_dir.File(c.second));
    EXPECT_EQ(m_disk.deleted, std::vector<std::string>{m_dir.File(c.last)});
  }
}

// A folder given as the path produces no line and no open, and its contents are kept.
TEST_F(WipeEngineTest, AFolderPathWipesNothing) {
  const std::string inside = m_dir.Write("sub/keep.txt", "kept");
  const Outcome run = Wipe(m_dir.File("sub"), 1);
  EXPECT_FALSE(run.threw);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(qmtest::ReadFile(inside), "kept");
  EXPECT_EQ(m_disk.opens, 0);
}

// "*.txt" matches only a.txt and b.txt, in that order. Nothing in sub/ is reached, and neither the
// folder named e.txt nor the fifo pipe.txt is wiped, though both names match.
TEST_F(WipeEngineTest, APatternWipesOnlyTheMatchingFilesOfItsFolder) {
  const std::string a = m_dir.Write("a.txt", "a"), b = m_dir.Write("b.txt", "bb");
  const std::string doc = m_dir.Write("c.doc", "c"), nested = m_dir.Write("sub/d.txt", "d");
  const std::string inFolder = m_dir.Write("e.txt/f.txt", "f");  // a folder matching the pattern
  ASSERT_EQ(::mkfifo(m_dir.File("pipe.txt").c_str(), 0600), 0);

  const Outcome run = Wipe(m_dir.File("*.txt"), 1);
  EXPECT_FALSE(run.threw) << run.error;
  EXPECT_EQ(run.out, a + "...deleted.\n" + b + "...deleted.\n");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(qmtest::ReadFile(doc), "c");
  EXPECT_EQ(qmtest::ReadFile(nested), "d");
  EXPECT_EQ(qmtest::ReadFile(inFolder), "f");
  EXPECT_TRUE(fs::is_fifo(m_dir.File("pipe.txt")));
}

// "x*" and "a?c" exist as names, so each is wiped as itself and xy and abc stay.
TEST_F(WipeEngineTest, AnExistingNameIsWipedAsItselfAndOnlyAMissingOneIsAPattern) {
  const std::string star = m_dir.Write("x*", "1"), starMatch = m_dir.Write("xy", "2");
  const std::string question = m_dir.Write("a?c", "3"), questionMatch = m_dir.Write("abc", "4");
  const std::string listed = m_dir.Write("l*", "5"), listedMatch = m_dir.Write("lm", "6");
  const std::string missingMatch = m_dir.Write("q1", "7"), missingOther = m_dir.Write("q22", "8");

  Outcome run = Wipe(star, 1);
  EXPECT_EQ(run.out, star + "...deleted.\n");
  run = Wipe(question, 1);
  EXPECT_EQ(run.out, question + "...deleted.\n");
  // ProcessFile is given a name and its folder. It wipes "l*" as named and leaves lm.
  run = Capture([&] { m_engine.ProcessFile(listed, m_dir.Str()); });
  EXPECT_EQ(run.out, listed + "...deleted.\n");
  for (const std::string& kept : {starMatch, questionMatch, listedMatch, missingOther})
    EXPECT_TRUE(fs::exists(kept)) << kept;

  // "q?" names nothing, so it is a pattern, '?' standing for one character.
  run = Wipe(m_dir.File("q?"), 1);
  EXPECT_FALSE(run.threw) << run.error;
  EXPECT_EQ(run.out, missingMatch + "...deleted.\n");
  EXPECT_FALSE(fs::exists(missingMatch));
  EXPECT_EQ(qmtest::ReadFile(missingOther), "8");
}

// A link is a name only: whatever it points at (somebody else's file, a
// folder, nothing) is never opened for writing, and the line says so.
TEST_F(WipeEngineTest, ASymbolicLinkIsRemovedAsALinkAndItsTargetNeverWritten) {
  // The cases cover a link named directly, one matched by a pattern, one handed to ProcessFile, a
  // dangling link, and a link to a folder.
  qmtest::TempDir elsewhere;
  const std::string target = elsewhere.Write("target.txt", "not mine");
  const std::string folder = elsewhere.Write("folder/inside.txt", "inside");
  struct Case {
    const char* name;
    std::string pointsAt;
    bool byPattern, listed;
  } cases[] = {
      {"direct.txt", target, false, false},
      {"matched.txt", target, true, false},
      {"listed.txt", target, false, true},
      {"dangling.txt", elsewhere.File("missing"), false, false},
      {"folder.txt", elsewhere.File("folder"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recording disk per case keeps the open, write and rename counts to that case.
    m_disk = wipetest::RecordingDisk();
    const std::string link = m_dir.File(c.name);
    fs::create_symlink(c.pointsAt, link);
    const Outcome run = c.listed ? Capture([&] { m_engine.ProcessFile(link, m_dir.Str()); })
                                 : Wipe(c.byPattern ? m_dir.File("*.txt") : link, 1);
    EXPECT_FALSE(run.threw) << run.error;
    EXPECT_EQ(run.out, link + "...symbolic link deleted; its target " + c.pointsAt + " was not wiped.\n");
    EXPECT_EQ(m_disk.opens, 0);
    EXPECT_TRUE(m_disk.writes.empty());
    EXPECT_EQ(m_disk.renames.size(), 26u) << "the link's name is blurred like a file's";
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_empty(m_dir.Path()));
    EXPECT_EQ(qmtest::ReadFile(target), "not mine");
    EXPECT_EQ(qmtest::ReadFile(folder), "inside");
  }
}

// A link put in place of the file after it was looked up fails the open:
// the writes never follow it.
TEST_F(WipeEngineTest, ALinkSwappedInAfterTheLookupIsNeverFollowed) {
  // Lets the real lookup run, then swaps the file for a link to someone else's file. The engine's
  // open then meets a link it never looked up.
  class SwappingDisk : public wipetest::RecordingDisk {
   public:
    bool Lookup(const std::string& path, qm::wipe::WipeEntry* entry) override {
      // Calls CWipeDisk's own Lookup, bypassing whatever RecordingDisk records for it.
      const bool found = CWipeDisk::Lookup(path, entry);
      fs::remove(path);
      fs::create_symlink(target, path);
      return found;
    }
    std::string target;
  };
  qmtest::TempDir elsewhere;
  SwappingDisk disk;
  disk.target = elsewhere.Write("target.txt", "not mine");
  CWipeEngine engine{disk, m_extents, m_volumes};
  const std::string path = m_dir.Write("a.txt", "mine");

  const Outcome run = Capture([&] { engine.WipePath(path, "", 1); });
  ASSERT_TRUE(run.threw);
  // The open refuses to follow the link, giving "Too many levels of symbolic links". Nothing is
  // written and the link stays in place.
  EXPECT_EQ(run.error, "Cannot wipe file " + path + ".\r\nToo many levels of symbolic links");
  EXPECT_EQ(qmtest::ReadFile(disk.target), "not mine");
  EXPECT_TRUE(disk.writes.empty());
  EXPECT_TRUE(fs::is_symlink(path)) << "left where it was";
}

TEST_F(WipeEngineTest, AHardLinkedFileIsWipedWithAWarningThatOtherNamesStillHoldIt) {
  qmtest::TempDir elsewhere;
  // One and two extra names check the singular and plural wording of the warning.
  for (int others : {1, 2}) {
    SCOPED_TRACE(others);
    const std::string path = m_dir.Write("shared.txt", "contents");
    std::vector<std::string> names;
    for (int i = 0; i < others; ++i) {
      names.push_back(elsewhere.File("name" + std::to_string(i)));
      fs::create_hard_link(path, names.back());
    }
    const Outcome run = Wipe(path, 1);
    EXPECT_FALSE(run.threw) << run.error;
    const std::string count = others == 1 ? "1 other name still holds" : "2 other names still hold";
    EXPECT_EQ(run.out, path + "...deleted, but " + count + " the overwritten file.\n");
    EXPECT_FALSE(fs::exists(path));
    for (const std::string& name : names) {
      // "contents" is 8 bytes. The other names share the same data, so they now read the last
      // pattern. They are removed before the next round.
      EXPECT_EQ(qmtest::ReadFile(name), PatternBytes(2, 8)) << "the same file, overwritten";
      fs::remove(name);
    }
  }
}

TEST_F(WipeEngineTest, AFailedDeleteRenamesTheFileBack) {
  struct Case {
    bool renameBackFails;
    const char* note;
  } cases[] = {
      {false, ""},
      {true, "\nError renaming file back to original name. File is left as %s\n"},
  };
  for (const Case& c : cases) {
    const std::string path = m_dir.Write("report.doc", "secret");
    const std::string last = m_dir.File("ZZZZZZ.ZZZ");
    // EACCES makes the delete fail after all the renames. The second case also fails the rename
    // back to the original path.
    m_disk.failDelete = EACCES;
    m_disk.failRenameTo = c.renameBackFails ? path : "";
    const Outcome run = Wipe(path, 1);

    ASSERT_TRUE(run.threw);
    EXPECT_EQ(run.error, "Cannot wipe file " + path + ".\r\nPermission denied");
    std::string note = c.note;
    // "%s" becomes the round-25 name, where the file stays when the rename back fails.
    if (c.renameBackFails) note.replace(note.find("%s"), 2, last);
    EXPECT_EQ(run.out, path + "...\nError deleting " + path + ": " + note + "Permission denied\n");
    const std::string left = c.renameBackFails ? last : path;
    // "secret" is 6 bytes. Its content is overwritten whichever name it is left under.
    EXPECT_EQ(qmtest::ReadFile(left), PatternBytes(2, 6)) << "overwritten all the same";
    fs::remove(left);
  }
}

TEST_F(WipeEngineTest, OpenAndWriteFailuresStopTheWipeAndLeaveLaterFilesAlone) {
  struct Case {
    int failOpen, failWriteAt;
    const char* message;
  } cases[] = {
      {EACCES, -1, "\nError opening %s for delete: Permission denied\n"},
      {0, 0, "\nError overwriting %s: No space left on device\n"},  // the one-byte write
      {0, 2, "\nError overwriting %s: No space left on device\n"},  // in the second pattern
  };
  for (const Case& c : cases) {
    const std::string first = m_dir.Write("a.txt", "first"), second = m_dir.Write("b.txt", "second");
    // The disk is reset so each case's failure settings and counts start fresh.
    m_disk = wipetest::RecordingDisk();
    m_disk.failOpen = c.failOpen;
    m_disk.failWriteAt = c.failWriteAt;
    m_disk.failWriteError = ENOSPC;
    const Outcome run = Wipe(m_dir.File("*.txt"), 1);

    ASSERT_TRUE(run.threw);
    std::string message = c.message;
    message.replace(message.find("%s"), 2, first);
    EXPECT_EQ(run.out, first + "..." + message);
    EXPECT_EQ(run.error.rfind("Cannot wipe file " + first + ".\r\n", 0), 0u) << run.error;
    EXPECT_TRUE(fs::exists(first)) << "kept under its own name";
    EXPECT_TRUE(m_disk.renames.empty());
    EXPECT_EQ(qmtest::ReadFile(second), "second");
  }
}

TEST_F(WipeEngineTest, TheBarRunsOverTheFileSizeOnceForAllPasses) {
  qm::platform::RecordingWindow bar;
  QMProgress block;
  block.bar = &bar;
  // The sink drives the recording window through the progress block, so the bar's messages can be
  // counted.
  qm::progress::BlockSink sink(&block);
  m_engine.SetProgress(&sink);
  ASSERT_FALSE(Wipe(m_dir.Write("empty", ""), 2).threw);
  // An empty file sends the bar nothing, not even a range.
  EXPECT_TRUE(bar.Messages().empty());

  ASSERT_FALSE(Wipe(m_dir.Write("data", RandomBytes(100000)), 2).threw);
  // The range is set once to the file size, and the position steps add up to 100000 even though
  // each byte is written six times. The 13 writes are the one-byte write plus 2 passes × 3
  // patterns × 2 chunks.
  ASSERT_EQ(bar.Count(PBM_SETRANGE32), 1u);
  EXPECT_EQ(bar.Messages().front().lParam, 100000);
  EXPECT_EQ(bar.SumOfWParams(PBM_DELTAPOS), 100000u);
  EXPECT_EQ(m_disk.writes.size(), 1u + 2 * 3 * 2) << "the caller's two passes";
}

// A sparse file past 4 GiB, "overwritten" through a target that keeps
// nothing: the typed sink sees the whole size as range and as steps.
TEST_F(WipeEngineTest, ABarPastFourGiBGetsTheWholeSize) {
  // NullTarget accepts every write and keeps nothing, so a file past 4 GiB costs no disk space.
  class NullTarget final : public qm::wipe::CWipeTarget {
   public:
    bool WriteAt(uint64_t, const void*, uint32_t) override { return true; }
    bool Sync() override { return true; }
  };
  class NullTargetDisk final : public qm::wipe::CWipeDisk {
   public:
    std::unique_ptr<qm::wipe::CWipeTarget> OpenForOverwrite(const std::string&) override {
      return std::make_unique<NullTarget>();
    }
  };
  class WholeSink final : public qm::progress::Sink {
   public:
    std::vector<uint64_t> ranges;
    uint64_t stepped = 0;
    void SetRange(uint64_t total) override { ranges.push_back(total); }
    void Step(uint64_t amount) override { stepped += amount; }
    void ShowLabel(const std::string&) override {}
    bool Pump() override { return true; }
  };
  // 2^32 + 10 = 4,294,967,306 bytes, a size that 32 bits cannot hold. Both the range and the sum
  // of steps must equal it.
  constexpr uint64_t kHuge = (uint64_t(1) << 32) + 10;
  const std::string path = m_dir.Write("huge", "");
  // Resizing an empty file leaves it sparse.
  fs::resize_file(path, kHuge);
  NullTargetDisk disk;
  CWipeEngine engine{disk, m_extents, m_volumes};
  WholeSink sink;
  engine.SetProgress(&sink);
  ASSERT_FALSE(Capture([&] { engine.WipePath(path, "", 1); }).threw);
  EXPECT_EQ(sink.ranges, std::vector<uint64_t>{kHuge});
  EXPECT_EQ(sink.stepped, kHuge);
  EXPECT_FALSE(fs::exists(path));
}

// The account goes to the installed notice port, flushed after the
// announcement so the user sees which file is being wiped; nothing of it
// reaches stdout on its own.
TEST_F(WipeEngineTest, TheAccountGoesThroughTheNoticesWithAFlushAfterTheAnnouncement) {
  const std::string path = m_dir.Write("notes.txt", "private");
  qmtest::RecordingNotices recording;
  const qm::platform::ScopedNotices scope(recording);
  // stdout is captured and must stay empty. Everything goes through the installed notices.
  testing::internal::CaptureStdout();
  m_engine.WipePath(path, "", 1);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(recording.output, path + "...deleted.\n");
  // The first flush comes path.size() + 3 characters in, right after "path...". The second comes
  // at the end of the line.
  EXPECT_EQ(recording.flushedAt, (std::vector<size_t>{path.size() + 3, recording.output.size()}));
  EXPECT_TRUE(recording.warnings.empty());
}
