// A power failure at any moment of an archive change leaves an archive that
// opens, whose entries all pass their checksums and which holds the old or
// the new set of entries, and the new one once the change has returned. A
// recorder stands in for the disk during one run of each operation; then,
// for the moment before every sync and for the end of the run, images of
// what the disk may hold (synced writes stand, later ones each whole, torn
// or missing, in any order; names changed since the folder's last sync each
// changed or not) are opened the normal way, recovery included.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>

#include "engine/archive_fixture.h"
#include "engine/archive/archive_records.h"
#include "engine/archive/archive_journal.h"
#include "engine/format/entry_format.h"
#include "engine/entry_reference.h"
#include "frame/qm_exception.h"
#include "platform/notices.h"
#include "engine/power_simulator.h"
#include "platform/disk_io.h"
#include "platform/file.h"
#include "support/recording_notices.h"

namespace {

using namespace archivetest;
using entrytest::RandomBytes;
using Contents_t = std::map<std::string, std::string>;
namespace fs = std::filesystem;

constexpr uint64_t kSeed = 20261213;
constexpr int kImagesPerPoint = 24;
// Enough images to find one that a missing sync spoils.
constexpr int kTriesPerDroppedSync = 48;

// Where a journal names its archive: device, inode, and the header's sum.
constexpr size_t kJournalDevice = 56;
constexpr size_t kJournalInode = 64;
constexpr size_t kJournalSum = 112;

const Entries& Original() {
  // Each removal takes another way: s1.bin (small, at the front) rewrites
  // the archive; a.bin moves in place, recording its progress twice; s2.bin
  // (small, behind more than follows it) saves the bytes its move
  // overwrites; c.bin moves without overwriting anything still to copy;
  // d.bin, the last, is cut off.
  static const Entries entries{{"s1.bin", RandomBytes(5 << 10, 31)},  {"p.bin", RandomBytes(600 << 10, 32)},
                               {"a.bin", RandomBytes(100 << 10, 33)}, {"s2.bin", RandomBytes(4 << 10, 34)},
                               {"c.bin", RandomBytes(150 << 10, 35)}, {"d.bin", RandomBytes(80 << 10, 36)}};
  return entries;
}

const std::string& Replacement() {
  static const std::string bytes = RandomBytes(120 << 10, 37);
  return bytes;
}

Entries Fresh() { return {{"x1", RandomBytes(90 << 10, 38)}, {"x2", RandomBytes(10, 39)}, {"x3", RandomBytes(120 << 10, 40)}}; }

Contents_t Changed(const std::function<void(Contents_t&)>& change) {
  Contents_t contents(Original().begin(), Original().end());
  change(contents);
  return contents;
}

struct PowerCase {
  std::string name;
  std::function<void(const std::string& archive, const std::string& folder)> run;
  Contents_t after;
};

PowerCase Removal(const std::string& name) {
  return {"DELF " + name,
          [name](const std::string& a, const std::string&) {
            const std::vector<std::string> names{name};
            DELF(a.c_str(), &names, kPassword, 0, nullptr);
          },
          Changed([&](Contents_t& c) { c.erase(name); })};
}

std::vector<PowerCase> Cases() {
  return {
      Removal("s1.bin"),
      Removal("a.bin"),
      Removal("s2.bin"),
      Removal("c.bin"),
      Removal("d.bin"),
      {"DRF a.bin",
       [](const std::string& a, const std::string& folder) {
         const std::vector<std::string> names{"a.bin"};
         DRF(a.c_str(), &names, (folder + "/drf").c_str(), kPassword, 0, nullptr);
       },
       Changed([](Contents_t& c) { c.erase("a.bin"); })},
      // The replaced entry goes by a rewrite here, by a recorded move below.
      {"REFR a.bin",
       [](const std::string& a, const std::string& folder) {
         REFR(a.c_str(), "a.bin", (folder + "/in/a.bin").c_str(), kPassword, 0, nullptr);
       },
       Changed([](Contents_t& c) { c["a.bin"] = Replacement(); })},
      {"AFTA replacing c.bin",
       [](const std::string& a, const std::string& folder) {
         const std::vector<std::string> files{folder + "/in/c.bin"};
         AFTA(a.c_str(), (folder + "/in").c_str(), &files, kPassword, 0, nullptr, 0, nullptr, 0);
       },
       Changed([](Contents_t& c) { c["c.bin"] = Replacement(); })},
      {"AFTA adding three",
       [](const std::string& a, const std::string& folder) {
         const std::vector<std::string> files{folder + "/fresh"};
         AFTA(a.c_str(), (folder + "/fresh").c_str(), &files, kPassword, 0, nullptr, 0, nullptr, 0);
       },
       Changed([](Contents_t& c) {
         for (const auto& [name, bytes] : Fresh()) c[name] = bytes;
       })},
  };
}

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

uint64_t GetU64(const std::string& bytes, size_t at) {
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data() + at);
  return uint64_t(qm::engine::GetU32(in)) | uint64_t(qm::engine::GetU32(in + 4)) << 32;
}

void PutU64(std::string& bytes, size_t at, uint64_t value) {
  auto* out = reinterpret_cast<uint8_t*>(bytes.data() + at);
  qm::engine::PutU32(out, uint32_t(value));
  qm::engine::PutU32(out + 4, uint32_t(value >> 32));
}

class PowerFailureTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    SetFileExists(0);
    m_pristine = qmtest::ReadFile(MakeArchive("pristine.qma", Original()));
    m_dir.Write("in/a.bin", Replacement());
    m_dir.Write("in/c.bin", Replacement());
    for (const auto& [name, bytes] : Fresh()) m_dir.Write("fresh/" + name, bytes);
    m_archive = m_dir.File("power.qma");
  }

  // One run of `c` on a fresh copy of the archive, recorded.
  std::unique_ptr<powertest::PowerRecorder> Record(const PowerCase& c) {
    fs::remove(qm::engine::JournalPathFor(m_archive));
    m_dir.Write("power.qma", m_pristine);
    auto recorder = std::make_unique<powertest::PowerRecorder>(m_dir.Str());
    c.run(m_archive, m_dir.Str());
    recorder->Stop();
    m_finished = qmtest::ReadFile(m_archive);
    EXPECT_EQ(Contents(m_archive) == c.after, true) << "the recorded run finished";
    return recorder;
  }

  // The image's journal names the file its archive was when recorded; the
  // rebuilt archive stands in for that file.
  static void Rebind(std::string& journal, uint64_t recordedInode, const std::string& archive) {
    struct stat status;
    if (journal.size() < kJournalSum + 4 || journal.compare(0, 8, "QMAJRNL2") != 0 ||
        GetU64(journal, kJournalInode) != recordedInode || ::stat(archive.c_str(), &status) != 0)
      return;
    PutU64(journal, kJournalDevice, uint64_t(status.st_dev));
    PutU64(journal, kJournalInode, uint64_t(status.st_ino));
    auto* header = reinterpret_cast<uint8_t*>(journal.data());
    qm::engine::PutU32(header + kJournalSum, uint32_t(adler32(1, header, kJournalSum)));
  }

  // What is wrong with the archive of `image` once opened: empty when it
  // holds the old or the new set (the new one when the run had returned),
  // every entry passing its checksum.
  std::string Verdict(const powertest::PowerRecorder& recorder, const powertest::Image& image, const PowerCase& c,
                      bool returned) {
    const std::string folder = m_dir.File("image");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto archiveName = image.names.find("power.qma");
    if (archiveName == image.names.end()) return "no archive";
    const std::string archive = folder + "/power.qma";
    Save(archive, image.files.at(archiveName->second));
    const auto journalName = image.names.find("power.qma-journal");
    if (journalName != image.names.end()) {
      std::string journal = image.files.at(journalName->second);
      Rebind(journal, recorder.InodeOf(archiveName->second), archive);
      Save(qm::engine::JournalPathFor(archive), journal);
    }
    powertest::NoSyncDisk scratch;
    qm::platform::ScopedDisk noSyncs(scratch);
    qmtest::RecordingNotices notices;
    qm::platform::ScopedNotices quiet(notices);
    const std::string oldSet = returned ? "the old set after the run returned" : "";
    Contents_t now;
    try {
      CArchiveProcessor processor;
      processor.OpenArchive(archive, kPassword, 0, 0, false);
      processor.LoadArchiveList();
      // The bytes of the archive before or after the run hold their set;
      // other bytes (a replacement's new entry standing beside the old one)
      // are read entry by entry.
      const std::string bytes = qmtest::ReadFile(archive);
      if (bytes == m_pristine) return oldSet;
      if (bytes == m_finished) return {};
      for (const std::string& name : processor.Names()) {
        processor.ExtractByName(name, folder + "/out");
        now[name] = qmtest::ReadFile(folder + "/out/" + name);
      }
    } catch (CException* failure) {
      const std::string text = failure->Message();
      failure->Delete();
      return "it does not open: " + text;
    }
    if (now == c.after) return {};
    if (now == Contents_t(Original().begin(), Original().end())) return oldSet;
    return "neither set: " + std::to_string(now.size()) + " entries";
  }

  std::string m_pristine;
  std::string m_archive;
  std::string m_finished;  // the archive as the recorded run left it
};

TEST_F(PowerFailureTest, APowerFailureAtAnyMomentLeavesTheOldOrTheNewSet) {
  std::mt19937_64 random(kSeed);
  size_t points = 0, images = 0;
  for (const PowerCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto recorder = Record(c);
    EXPECT_GE(recorder->SyncCount(), 1u);
    for (const size_t point : recorder->CrashPoints()) {
      const bool returned = point == recorder->Ops().size();
      const auto crash = recorder->At(point);
      for (int i = 0; i < kImagesPerPoint; ++i, ++images) {
        const std::string verdict = Verdict(*recorder, recorder->Build(crash, random), c, returned);
        if (!verdict.empty()) {
          ADD_FAILURE() << "power failure before op " << point << " of " << recorder->Ops().size() << ": " << verdict;
          break;
        }
      }
      ++points;
    }
  }
  std::cout << "[ power    ] " << Cases().size() << " runs, " << points - Cases().size() << " syncs, " << points
            << " crash points, " << images << " images checked\n";
  RecordProperty("crash_points", int(points));
  RecordProperty("images", int(images));
}

// Every sync the archive code issues is needed: without any one of them the
// simulator finds an image that is neither the old nor the new set.
TEST_F(PowerFailureTest, DroppingAnyOneSyncLetsAPowerFailureSpoilTheArchive) {
  std::mt19937_64 random(kSeed + 1);
  size_t syncs = 0;
  for (const PowerCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto recorder = Record(c);
    for (int dropped = 0; dropped < int(recorder->SyncCount()); ++dropped, ++syncs) {
      bool spoiled = false;
      const size_t op = recorder->OpOfSync(dropped);
      for (const size_t point : recorder->CrashPoints(dropped)) {
        // Before the dropped sync, nothing differs.
        if (point < op) continue;
        const bool returned = point == recorder->Ops().size();
        const auto crash = recorder->At(point, dropped);
        for (int i = 0; i < kTriesPerDroppedSync && !spoiled; ++i)
          spoiled = !Verdict(*recorder, recorder->Build(crash, random), c, returned).empty();
        if (spoiled) break;
      }
      EXPECT_TRUE(spoiled) << "sync " << dropped << " of " << recorder->SyncCount() << " (op " << op << " of "
                           << recorder->Ops().size() << ", "
                           << (recorder->Ops()[op].kind == powertest::Op::FolderSync ? "the folder" : "a file")
                           << ") is not needed";
    }
  }
  std::cout << "[ power    ] each of " << syncs << " syncs shown needed\n";
}

// The simulator itself: a write after the last sync may be lost, torn or
// kept; one before it always stands; a name given since the folder's last
// sync may be missing.
TEST(PowerRecorderTest, BuildsWhatThePowerFailureMayLeave) {
  qmtest::TempDir dir;
  const std::string path = dir.Write("f", std::string(2048, 'o'));
  powertest::PowerRecorder recorder(dir.Str());
  {
    auto file = qm::platform::File::Open(path, qm::platform::Access::ReadWrite, qm::platform::Share::None,
                                         qm::platform::Disposition::OpenExisting);
    ASSERT_TRUE(file.WriteExact(std::string(1024, 's').data(), 1024));
    ASSERT_TRUE(file.Flush());
    ASSERT_TRUE(file.WriteExact(std::string(1024, 'n').data(), 1024));
  }
  ASSERT_EQ(qm::platform::Disk().Link(path, dir.File("g")), 0);
  recorder.Stop();
  ASSERT_EQ(recorder.SyncCount(), 1u);
  const std::vector<size_t> points = recorder.CrashPoints();
  ASSERT_EQ(points.size(), 2u);
  std::mt19937_64 random(kSeed);
  std::set<std::string> seen;
  bool linked = false, unlinked = false;
  for (int i = 0; i < 200; ++i) {
    const powertest::Image image = recorder.Build(recorder.At(points[1]), random);
    const std::string& bytes = image.files.at(image.names.at("f"));
    ASSERT_EQ(bytes.substr(0, 1024), std::string(1024, 's')) << "synced";
    std::string second = bytes.substr(1024);
    for (char& ch : second) ch = ch == 'n' ? 'n' : 'o';
    seen.insert(second == std::string(1024, 'n') ? "kept" : second == std::string(1024, 'o') ? "lost" : "torn");
    (image.names.count("g") ? linked : unlinked) = true;
  }
  EXPECT_EQ(seen, (std::set<std::string>{"kept", "lost", "torn"}));
  EXPECT_TRUE(linked && unlinked);
  // With the one sync dropped, the first write may be lost too.
  bool firstLost = false;
  for (int i = 0; i < 50 && !firstLost; ++i) {
    const powertest::Image image = recorder.Build(recorder.At(points[1], 0), random);
    firstLost = image.files.at(image.names.at("f")).substr(0, 1024) != std::string(1024, 's');
  }
  EXPECT_TRUE(firstLost);
}

}  // namespace
