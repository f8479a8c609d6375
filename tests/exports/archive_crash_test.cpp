// A process killed at any moment of a removal or a replacement leaves an
// archive that opens, whose entries all pass their checksums and which holds
// either the old or the new set of entries. Each operation runs in a child
// that is killed at every durable step in turn, then at chosen times.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine/archive_fixture.h"
#include "engine/archive/archive_records.h"
#include "engine/archive/archive_journal.h"
#include "engine/entry_reference.h"

namespace {

using namespace archivetest;
using entrytest::RandomBytes;
using Contents_t = std::map<std::string, std::string>;
namespace fs = std::filesystem;

constexpr int kMaxSteps = 200;
constexpr int kTimedKills = 12;

struct CrashCase {
  std::string name;
  std::function<void(ArchiveTest&, const std::string& archive, const std::string& folder)> run;
  Contents_t after;  // the new set, over the entries below
};

const Entries& Original() {
  // Each removal below takes another way: s1.bin (small, at the front)
  // rewrites the archive; s2.bin (small, behind more than follows it) saves
  // the bytes its move overwrites; a.bin and b.bin move in place recording
  // their progress; c.bin moves without overwriting anything still to copy.
  static const Entries entries{{"s1.bin", RandomBytes(5 * 1024, 19)},
                               {"a.bin", RandomBytes(1536 * 1024, 11)},
                               {"b.bin", RandomBytes(300 * 1024, 12)},
                               {"s2.bin", RandomBytes(4 * 1024, 20)},
                               {"c.bin", RandomBytes(1024 * 1024, 13)},
                               {"d.bin", RandomBytes(200 * 1024, 18)}};
  return entries;
}

Contents_t Without(const std::string& name) {
  Contents_t contents(Original().begin(), Original().end());
  contents.erase(name);
  return contents;
}

Contents_t With(const std::string& name, const std::string& bytes) {
  Contents_t contents(Original().begin(), Original().end());
  contents[name] = bytes;
  return contents;
}

const std::string& Replacement() {
  static const std::string bytes = RandomBytes(700 * 1024, 14);
  return bytes;
}

Entries Fresh() {
  return {{"x1", RandomBytes(900 * 1024, 15)}, {"x2", RandomBytes(10, 16)}, {"x3", RandomBytes(1200 * 1024, 17)}};
}

Contents_t WithFresh() {
  Contents_t contents(Original().begin(), Original().end());
  for (const auto& [name, bytes] : Fresh()) contents[name] = bytes;
  return contents;
}

CrashCase Removal(const std::string& name) {
  return {"DELF " + name,
          [name](ArchiveTest&, const std::string& a, const std::string&) {
            const std::vector<std::string> names{name};
            DELF(a.c_str(), &names, kPassword, 0, nullptr);
          },
          Without(name)};
}

std::vector<CrashCase> Cases() {
  return {
      Removal("s1.bin"),
      Removal("a.bin"),
      Removal("b.bin"),
      Removal("s2.bin"),
      Removal("c.bin"),
      {"REFR",
       [](ArchiveTest&, const std::string& a, const std::string& folder) {
         REFR(a.c_str(), "a.bin", (folder + "/in/a.bin").c_str(), kPassword, 0, nullptr);
       },
       With("a.bin", Replacement())},
      {"AFTA adding three",
       [](ArchiveTest&, const std::string& a, const std::string& folder) {
         const std::vector<std::string> files{folder + "/fresh"};
         AFTA(a.c_str(), (folder + "/fresh").c_str(), &files, kPassword, 0, nullptr, 0, nullptr, 0);
       },
       WithFresh()},
      {"AFTA replacing",
       [](ArchiveTest&, const std::string& a, const std::string& folder) {
         const std::vector<std::string> files{folder + "/in/a.bin"};
         AFTA(a.c_str(), (folder + "/in").c_str(), &files, kPassword, 0, nullptr, 0, nullptr, 0);
       },
       With("a.bin", Replacement())},
  };
}

class ArchiveCrashTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    SetFileExists(0);
    m_pristine = qmtest::ReadFile(MakeArchive("pristine.qma", Original()));
    m_dir.Write("in/a.bin", Replacement());
    for (const auto& [name, bytes] : Fresh()) m_dir.Write("fresh/" + name, bytes);
    m_archive = m_dir.File("crash.qma");
  }

  void Restore() {
    fs::remove(qm::engine::JournalPathFor(m_archive));
    m_dir.Write("crash.qma", m_pristine);
  }

  // Runs the case in a child; `stopAt` > 0 kills it at that journal step.
  pid_t Start(const CrashCase& c, int stopAt) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    int steps = 0;
    if (stopAt > 0)
      qm::engine::SetJournalStepHook([&] {
        if (++steps == stopAt) ::raise(SIGKILL);
      });
    c.run(*this, m_archive, m_dir.Str());
    ::_exit(0);
  }

  // True when the child ran to its end.
  bool Finished(pid_t child) {
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void ExpectOldOrNew(const CrashCase& c, bool finished) {
    const Contents_t now = Contents(m_archive);
    const Contents_t before(Original().begin(), Original().end());
    if (finished)
      EXPECT_EQ(now == c.after, true) << "a finished run holds the new set";
    else
      EXPECT_TRUE(now == before || now == c.after) << now.size() << " entries";
    EXPECT_FALSE(fs::exists(qm::engine::JournalPathFor(m_archive))) << "the open completed the journal";
    EXPECT_TRUE(Rewrites().empty()) << "the open dropped an unfinished rewrite";
  }

  // The files beside the archive that a rewrite writes before renaming.
  std::vector<fs::path> Rewrites() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(m_dir.Str()))
      if (entry.path().filename().string().rfind("crash.qma-qmrewrite", 0) == 0) found.push_back(entry.path());
    return found;
  }

  std::string m_pristine;
  std::string m_archive;
};

TEST_F(ArchiveCrashTest, KilledAtEveryStepLeavesTheOldOrTheNewSet) {
  for (const CrashCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    int step = 1;
    for (; step <= kMaxSteps; ++step) {
      Restore();
      const bool finished = Finished(Start(c, step));
      SCOPED_TRACE(step);
      ExpectOldOrNew(c, finished);
      if (finished || HasFailure()) break;
    }
    EXPECT_GE(step, 3) << "the run has several durable steps";
    EXPECT_LE(step, kMaxSteps);
  }
}

TEST_F(ArchiveCrashTest, KilledAtChosenTimesLeavesTheOldOrTheNewSet) {
  for (const CrashCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kTimedKills && !HasFailure(); ++round) {
      Restore();
      const pid_t child = Start(c, 0);
      ::usleep(useconds_t(round * 5000));
      ::kill(child, SIGKILL);
      const bool finished = Finished(child);
      SCOPED_TRACE(round);
      ExpectOldOrNew(c, finished);
    }
  }
}

}  // namespace

// A removal's journal is not waited for, so after a power failure its saved
// bytes may not be what was written. Such a journal must never be applied:
// the open drops it and the archive stays as the disk holds it.
TEST_F(ArchiveCrashTest, AJournalWhoseSavedBytesDifferIsDropped) {
  const CrashCase removeSecond = Removal("s2.bin");
  Restore();
  ASSERT_FALSE(Finished(Start(removeSecond, 1))) << "killed once the journal stands";
  const std::string journal = qm::engine::JournalPathFor(m_archive);
  std::string bytes = qmtest::ReadFile(journal);
  ASSERT_GT(bytes.size(), 4096u) << "this removal saves the bytes its move overwrites";
  bytes[bytes.size() / 2] ^= 0x40;
  m_dir.Write("crash.qma-journal", bytes);
  ExpectOldOrNew(removeSecond, false);
  EXPECT_EQ(qmtest::ReadFile(m_archive), m_pristine) << "nothing was applied";
}

// A journal is applied only to the archive it was written for: not beside a
// copy of that archive, not through a link; both stay as they are.
TEST_F(ArchiveCrashTest, AJournalAppliesOnlyToItsOwnArchive) {
  const CrashCase removeSecond = Removal("s2.bin");
  Restore();
  ASSERT_FALSE(Finished(Start(removeSecond, 1))) << "killed once the journal stands";
  const std::string journal = qm::engine::JournalPathFor(m_archive);
  EXPECT_EQ(fs::status(journal).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string bytes = qmtest::ReadFile(journal);

  const std::string copy = m_dir.Write("copy.qma", m_pristine);
  fs::rename(journal, qm::engine::JournalPathFor(copy));
  const Contents_t before(Original().begin(), Original().end());
  EXPECT_EQ(Contents(copy), before);
  EXPECT_EQ(qmtest::ReadFile(copy), m_pristine) << "a copy of the archive is another archive";
  EXPECT_EQ(qmtest::ReadFile(qm::engine::JournalPathFor(copy)), bytes) << "left as it is";

  fs::rename(qm::engine::JournalPathFor(copy), m_dir.File("kept"));
  fs::create_symlink(m_dir.File("kept"), journal);
  EXPECT_EQ(Contents(m_archive), before);
  EXPECT_EQ(qmtest::ReadFile(m_archive), m_pristine) << "a link is not a journal";
  EXPECT_TRUE(fs::is_symlink(journal));

  // The same bytes under the journal's own name complete the removal.
  fs::remove(journal);
  fs::rename(m_dir.File("kept"), journal);
  EXPECT_EQ(Contents(m_archive), removeSecond.after);
  EXPECT_FALSE(fs::exists(journal));
}

// The rewrite of an archive is written under a name nobody could plant
// beforehand, readable by its owner only until it becomes the archive.
TEST_F(ArchiveCrashTest, ARewriteIsPrivateUnderAnUnpredictableName) {
  const CrashCase removeFirst = Removal("s1.bin");
  Restore();
  ASSERT_FALSE(Finished(Start(removeFirst, 1))) << "killed before the rewrite is renamed";
  const std::vector<fs::path> rewrites = Rewrites();
  ASSERT_EQ(rewrites.size(), 1u);
  EXPECT_GT(rewrites[0].filename().string().size(), std::string("crash.qma-qmrewrite-").size() + 8);
  EXPECT_EQ(fs::status(rewrites[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ExpectOldOrNew(removeFirst, false);
}

