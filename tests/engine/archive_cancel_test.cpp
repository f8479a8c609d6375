// Cancel answered during the long phases of an archive operation that copy
// no entry data of their own: the walk that verifies every entry before
// anything is done, and the removal's move or rewrite. Either way nothing is
// lost: a cancelled walk leaves the archive byte for byte as it was, a
// cancelled removal leaves the old or the new set of entries once the
// archive is opened again.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive_fixture.h"
#include "crypto/key_test_util.h"
#include "engine/archive/archive_journal.h"
#include "entry_reference.h"
#include "frame/qm_exception.h"

namespace {

using namespace archivetest;
using entrytest::CancelAfter;
using entrytest::RandomBytes;
using Contents_t = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// Answers "stop" at the second pump after `marker` appeared, so the phase
// that writes the marker has started and done some work.
// Whether `path` exists, or a file named after it with a suffix that was
// chosen unpredictably ("<path>-...").
bool ExistsOrSuffixed(const std::string& path) {
  if (fs::exists(path)) return true;
  const fs::path p(path);
  const std::string prefix = p.filename().string() + "-";
  for (const auto& entry : fs::directory_iterator(p.parent_path()))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

class CancelOnceExists final : public qm::progress::Sink {
 public:
  explicit CancelOnceExists(std::string marker) : m_marker(std::move(marker)) {}
  void SetRange(uint64_t) override {}
  void Step(uint64_t) override {}
  void ShowLabel(const std::string&) override {}
  bool Pump() override {
    ++m_pumps;
    if (ExistsOrSuffixed(m_marker)) ++m_seen;
    return m_seen < 2;
  }
  int Pumps() const { return m_pumps; }
  int Seen() const { return m_seen; }

 private:
  std::string m_marker;
  int m_pumps = 0;
  int m_seen = 0;
};

class ArchiveCancelTest : public ArchiveTest {
 protected:
  Contents_t Of(const Entries& entries) { return Contents_t(entries.begin(), entries.end()); }
};

TEST_F(ArchiveCancelTest, ACancelDuringTheWalkLeavesTheArchiveUntouched) {
  // Some 6 MB: the walk reads many pieces before any change is made.
  const Entries entries{{"a.bin", RandomBytes(2 << 20, 1)},
                        {"b.bin", RandomBytes(2 << 20, 2)},
                        {"c.bin", RandomBytes(2 << 20, 3)}};
  const std::string archive = MakeArchive("walk.qma", entries);
  const std::string before = qmtest::ReadFile(archive);
  const std::string out = m_dir.File("out");

  struct Operation {
    const char* name;
    std::function<void(CArchiveProcessor&)> run;
  };
  const std::vector<Operation> operations{
      {"remove",
       [&](CArchiveProcessor& p) {
         p.OpenAndLoad(archive, kPassword, 0);
         p.RemoveNames({"a.bin"}, nullptr);
       }},
      {"extract",
       [&](CArchiveProcessor& p) {
         p.OpenAndLoad(archive, kPassword, 0);
         p.ExtractNames(p.Names(), out);
       }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    CancelAfter cancel(3);
    {
      CArchiveProcessor processor;
      processor.SetProgress(&cancel.sink);
      qmtest::ExpectThrowCode(QM_CANCELED, [&] { operation.run(processor); });
    }
    EXPECT_EQ(cancel.Calls(), 3) << operation.name << ": stopped at the pump that cleared the flag";
    EXPECT_TRUE(qmtest::ReadFile(archive) == before) << operation.name << ": the archive changed";
    EXPECT_FALSE(fs::exists(qm::engine::JournalPathFor(archive))) << operation.name;
    EXPECT_FALSE(fs::exists(out)) << operation.name << ": something was extracted";
  }
  EXPECT_EQ(Contents(archive), Of(entries));
}

TEST_F(ArchiveCancelTest, ACancelDuringARemovalLeavesTheOldOrTheNewSet) {
  struct RemovalCase {
    const char* name;
    Entries entries;
    std::string removed;
    // The file that stands while the phase to cancel runs.
    std::string (*marker)(const std::string& archive);
  };
  const auto journal = [](const std::string& a) { return qm::engine::JournalPathFor(a); };
  const auto rewrite = [](const std::string& a) { return a + "-qmrewrite"; };
  // Each removal takes another way through the journal (see its header).
  const std::vector<RemovalCase> cases{
      {"a move recording its progress",
       {{"a.bin", RandomBytes(1536 << 10, 4)}, {"b.bin", RandomBytes(2 << 20, 5)}, {"c.bin", RandomBytes(512 << 10, 6)}},
       "a.bin",
       journal},
      {"a move from saved bytes",
       {{"a.bin", RandomBytes(3 << 20, 7)}, {"s.bin", RandomBytes(4 << 10, 8)}, {"c.bin", RandomBytes(3 << 20, 9)}},
       "s.bin",
       journal},
      {"a rewrite",
       {{"s.bin", RandomBytes(5 << 10, 10)}, {"b.bin", RandomBytes(3 << 20, 11)}, {"c.bin", RandomBytes(2 << 20, 12)}},
       "s.bin",
       rewrite},
  };
  for (const RemovalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = MakeArchive(std::string("remove-") + c.removed + std::to_string(c.entries.size()) +
                                                c.entries[0].first + ".qma",
                                            c.entries);
    const Contents_t before = Of(c.entries);
    Contents_t after = before;
    after.erase(c.removed);
    CancelOnceExists cancel(c.marker(archive));
    {
      CArchiveProcessor processor;
      processor.SetProgress(&cancel);
      qmtest::ExpectThrowCode(QM_CANCELED, [&] {
        processor.OpenAndLoad(archive, kPassword, 0);
        processor.RemoveNames({c.removed}, nullptr);
      });
    }
    EXPECT_EQ(cancel.Seen(), 2) << "the cancel came while the phase ran";
    EXPECT_FALSE(ExistsOrSuffixed(rewrite(archive))) << "no unfinished rewrite is left beside the archive";
    const Contents_t now = Contents(archive);
    EXPECT_TRUE(now == before || now == after) << now.size() << " entries";
    EXPECT_FALSE(fs::exists(journal(archive))) << "the open completed the removal";
  }
}

// Someone who can write to the archive's folder plants links under the names
// the temporaries beside an archive once had, again and again while a
// change runs; the change never writes through them.
class PlantLinks final : public qm::progress::Sink {
 public:
  PlantLinks(std::vector<std::string> names, std::string target)
      : m_names(std::move(names)), m_target(std::move(target)) {}
  void SetRange(uint64_t) override {}
  void Step(uint64_t) override {}
  void ShowLabel(const std::string&) override {}
  bool Pump() override {
    for (const std::string& name : m_names)
      if (!fs::exists(fs::symlink_status(name))) fs::create_symlink(m_target, name);
    return true;
  }

 private:
  std::vector<std::string> m_names;
  std::string m_target;
};

TEST_F(ArchiveCancelTest, ARemovalNeverWritesThroughAPlantedLink) {
  const std::string victim = m_dir.Write("victim.txt", "keep me");
  // The first removal rewrites the archive, the second saves what its move
  // overwrites to a journal.
  const std::vector<std::pair<const char*, Entries>> cases{
      {"s.bin", {{"s.bin", RandomBytes(5 << 10, 13)}, {"b.bin", RandomBytes(1 << 20, 14)}}},
      {"s.bin", {{"a.bin", RandomBytes(1 << 20, 15)}, {"s.bin", RandomBytes(4 << 10, 16)}, {"c.bin", RandomBytes(300 << 10, 17)}}},
  };
  for (const auto& [removed, entries] : cases) {
    SCOPED_TRACE(entries.size());
    const std::string archive = MakeArchive("planted" + std::to_string(entries.size()) + ".qma", entries);
    PlantLinks plant({archive + "-qmrewrite", qm::engine::JournalPathFor(archive) + ".part"}, victim);
    {
      CArchiveProcessor processor;
      processor.SetProgress(&plant);
      processor.OpenAndLoad(archive, kPassword, 0);
      processor.RemoveNames({removed}, nullptr);
    }
    EXPECT_EQ(qmtest::ReadFile(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(archive)) << "the archive was not replaced by a link";
    Contents_t after = Of(entries);
    after.erase(removed);
    EXPECT_EQ(Contents(archive), after);
  }
}

}  // namespace
