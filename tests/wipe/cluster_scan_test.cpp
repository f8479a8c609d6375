// The cluster scan against an image file standing in for the volume.
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/magic.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/file.h"
#include "support/test_env.h"
#include "wipe/cluster_scan.h"
#include "wipe/overwrite.h"
#include "wipe/wipe_engine.h"
#include "wipe_fakes.h"

namespace fs = std::filesystem;
using qm::wipe::ClusterScan;
using qm::wipe::Extent;
using qm::wipe::ScanOutcome;
using wipetest::Capture;
using wipetest::Outcome;
using wipetest::PatternBytes;

namespace {

constexpr uint64_t kImageSize = 256 * 1024;
constexpr char kFill = 'Z';

class ClusterScanTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_image = wipetest::MakeImage(m_dir.File("volume.img"), kImageSize, kFill);
    ASSERT_TRUE(m_image);
    m_volumes.volume = m_image.get();
    m_path = m_dir.Write("secret.bin", std::string(12288, 'S'));
    m_extents.map.listed = true;
    m_extents.map.fsType = EXT4_SUPER_MAGIC;
    qm::wipe::SetPassCount(1);
  }

  Outcome WipeFile() { return Capture([&] { m_engine.WipePath(m_path, "", 1); }); }

  // The image with `regions` (offset, length) expected to hold the last
  // pattern and every other byte untouched.
  std::string ImageWith(const std::vector<std::pair<uint64_t, uint64_t>>& regions) const {
    std::string image(kImageSize, kFill);
    for (const auto& [offset, length] : regions) image.replace(offset, length, PatternBytes(2, length));
    return image;
  }
  std::string Image() const { return qmtest::ReadFile(m_dir.File("volume.img")); }

  qmtest::TempDir m_dir;
  std::unique_ptr<qm::wipe::CVolumeTarget> m_image;
  std::string m_path;
  wipetest::RecordingDisk m_disk;
  wipetest::FakeExtents m_extents;
  wipetest::FakeVolumes m_volumes;
  qm::wipe::CWipeEngine m_engine{m_disk, m_extents, m_volumes};
};

std::string Warning(const std::string& path) {
  return "The file system may keep earlier copies of the blocks of " + path + ".\n";
}

}  // namespace

TEST_F(ClusterScanTest, OverwritesExactlyTheFilesExtentsOnTheVolumeAndDeletesIt) {
  // 4 KiB of data, a hole, then 8 KiB elsewhere on the volume.
  m_extents.map.extents = {{0, 8192, 4096, 0}, {8192, 32768, 8192, FIEMAP_EXTENT_LAST}};
  const Outcome run = WipeFile();
  ASSERT_FALSE(run.threw) << run.error;
  EXPECT_EQ(run.out, m_path + "...deleted.\n");
  EXPECT_TRUE(Image() == ImageWith({{8192, 4096}, {32768, 8192}}));
  EXPECT_EQ(m_disk.opens, 0) << "the file itself is not written again";
  EXPECT_EQ(m_disk.renames.size(), 26u);
  EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(ClusterScanTest, NeverWritesAnExtentThatIsNotTheFilesAlone) {
  struct Case {
    uint32_t flags;
    bool written;
  } cases[] = {
      {FIEMAP_EXTENT_SHARED, false},
      {FIEMAP_EXTENT_ENCODED, false},
      {FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_NOT_ALIGNED, false},
      {FIEMAP_EXTENT_DATA_TAIL | FIEMAP_EXTENT_NOT_ALIGNED, false},
      {FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC, false},
      {FIEMAP_EXTENT_DATA_ENCRYPTED, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(m_image->WriteAt(0, std::string(kImageSize, kFill).data(), kImageSize));
    m_extents.map.extents = {{0, 8192, 4096, 0}, {4096, 65536, 8192, c.flags | FIEMAP_EXTENT_LAST}};
    std::vector<std::pair<uint64_t, uint64_t>> expected = {{8192, 4096}};
    if (c.written) expected.push_back({65536, 8192});
    const Outcome run = Capture([&] {
      EXPECT_EQ(ClusterScan(m_path, 12288, m_extents, m_volumes),
                c.written ? ScanOutcome::Overwritten : ScanOutcome::Incomplete);
    });
    EXPECT_FALSE(run.threw) << run.error;
    EXPECT_TRUE(Image() == ImageWith(expected)) << std::hex << c.flags;
  }
}

TEST_F(ClusterScanTest, ASharedExtentLeavesTheFileToTheNormalWipeWithAWarning) {
  m_extents.map.extents = {{0, 8192, 4096, 0}, {4096, 65536, 8192, FIEMAP_EXTENT_SHARED | FIEMAP_EXTENT_LAST}};
  const Outcome run = WipeFile();
  ASSERT_FALSE(run.threw) << run.error;
  EXPECT_EQ(run.out, m_path + "...deleted.\n" + Warning(m_path));
  // The extent got the scan's random pattern; the normal wipe after it drew
  // a new one for its own pass.
  std::string image = Image();
  const std::string extent = image.substr(8192, 4096);
  for (char fill : {kFill, '\0', '\xFF'}) EXPECT_NE(extent, std::string(4096, fill));
  EXPECT_NE(extent, PatternBytes(2, 4096));
  EXPECT_TRUE(image.replace(8192, 4096, std::string(4096, kFill)) == ImageWith({}));
  EXPECT_EQ(m_disk.opens, 1);
  EXPECT_EQ(m_disk.bytesBeforeDelete, PatternBytes(2, 12288));
  EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(ClusterScanTest, WithoutTheVolumeTheFileIsWipedNormallyWithAWarning) {
  m_extents.map.extents = {{4096, 8192, 8192, FIEMAP_EXTENT_LAST}};  // sparse
  m_volumes.volume = nullptr;
  const Outcome run = WipeFile();
  ASSERT_FALSE(run.threw) << run.error;
  EXPECT_EQ(run.out, m_path + "...deleted.\n" + Warning(m_path));
  EXPECT_EQ(m_volumes.calls, 1);
  EXPECT_EQ(m_disk.bytesBeforeDelete, PatternBytes(2, 12288));
  EXPECT_TRUE(Image() == ImageWith({}));
  EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(ClusterScanTest, AFailedScanFallsBackToTheNormalWipe) {
  struct Case {
    int queryError;
    std::vector<Extent> extents;
    const char* scanLine;
  } cases[] = {
      {EIO, {}, "Scanning file: Input/output error\n"},
      {EINVAL, {}, ""},  // invalid parameter is not worth a line
      {0, {{0, kImageSize - 4096, 12288, FIEMAP_EXTENT_DATA_ENCRYPTED | FIEMAP_EXTENT_LAST}}, ""},  // past the volume's end
  };
  for (const Case& c : cases) {
    m_path = m_dir.Write("secret.bin", std::string(12288, 'S'));
    m_extents.failWith = c.queryError;
    m_extents.map.extents = c.extents;
    const Outcome run = WipeFile();
    ASSERT_FALSE(run.threw) << run.error;
    EXPECT_EQ(run.out, m_path + "..." + c.scanLine + "deleted.\n" + Warning(m_path));
    EXPECT_FALSE(fs::exists(m_path));
    EXPECT_TRUE(Image() == ImageWith({}));
  }
}

TEST_F(ClusterScanTest, PlainExtentsNeedNoVolume) {
  m_extents.map.extents = {{0, 8192, 12288, FIEMAP_EXTENT_LAST}};
  const Outcome run = WipeFile();
  ASSERT_FALSE(run.threw) << run.error;
  EXPECT_EQ(run.out, m_path + "...deleted.\n");
  EXPECT_EQ(m_volumes.calls, 0);
  EXPECT_EQ(m_disk.opens, 1);
}

// The scan opens the file as the wipe does: a holder that lets others write
// does not stop the wipe, and one that does not is reported by the wipe's
// own open, not by the scan.
TEST_F(ClusterScanTest, AFileHeldByAnotherOpenerMeetsTheWipesOwnOpen) {
  m_extents.map.extents = {{0, 8192, 12288, FIEMAP_EXTENT_DATA_ENCRYPTED | FIEMAP_EXTENT_LAST}};
  {
    const auto sharing = qm::platform::File::Open(m_path, qm::platform::Access::Read, qm::platform::Share::ReadWrite,
                                                  qm::platform::Disposition::OpenExisting);
    ASSERT_TRUE(sharing.IsOpen());
    const Outcome run = WipeFile();
    ASSERT_FALSE(run.threw) << run.error;
    EXPECT_EQ(run.out, m_path + "...deleted.\n");
    EXPECT_TRUE(Image() == ImageWith({{8192, 12288}}));
    EXPECT_FALSE(fs::exists(m_path));
  }

  m_path = m_dir.Write("secret.bin", std::string(12288, 'S'));
  const auto held = qm::platform::File::Open(m_path, qm::platform::Access::Read, qm::platform::Share::Read,
                                             qm::platform::Disposition::OpenExisting);
  ASSERT_TRUE(held.IsOpen());
  const Outcome run = WipeFile();
  ASSERT_TRUE(run.threw);
  EXPECT_EQ(run.out, m_path + "...\nError opening " + m_path + " for delete: Device or resource busy\n");
  EXPECT_EQ(run.error, "Cannot wipe file " + m_path + ".\r\nDevice or resource busy");
  EXPECT_EQ(qmtest::ReadFile(m_path), std::string(12288, 'S'));
}

// A file its owner may write but not read (mode 0200) is wiped like any
// other, extents and all, by the real disk. Run as a plain user: the
// superuser reads every file anyway.
TEST_F(ClusterScanTest, AWriteOnlyFileIsWiped) {
  const std::string path = m_dir.Write("write-only.bin", std::string(100000, 'W'));
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  const auto wipeAsPlainUser = [&] {
    if (::geteuid() == 0 && (::chown(m_dir.Str().c_str(), 65534, 65534) != 0 ||
                             ::chown(path.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 ||
                             ::setuid(65534) != 0))
      return 2;
    // A changed user leaves the process undumpable, which closes
    // /proc/self/fd, through which the wipe reopens what it looked up.
    ::prctl(PR_SET_DUMPABLE, 1);
    if (::access(path.c_str(), R_OK) == 0) return 3;
    qm::wipe::CWipeEngine engine;
    const Outcome run = Capture([&] { engine.WipePath(path, "", 1); });
    // The extents are listed through the write-only handle: no scan line.
    if (!run.threw && run.out.rfind(path + "...", 0) == 0 && run.out.find("Scanning") == std::string::npos &&
        !fs::exists(path))
      return 0;
    std::fprintf(stderr, "%s\n%s\n", run.out.c_str(), run.error.c_str());
    return 1;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(wipeAsPlainUser());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3) GTEST_SKIP() << "no plain user to run as";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(path));
}
