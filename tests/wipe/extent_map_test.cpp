// What the extents of a file say about overwriting it in place, and the real
// extent query on the test's own files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file.h"
#include "support/test_env.h"
#include "wipe/block_volume.h"
#include "wipe/cluster_scan.h"
#include "wipe/extent_map.h"
#include "wipe/overwrite.h"
#include "wipe_fakes.h"

using qm::wipe::Extent;
using qm::wipe::ExtentMap;
using qm::wipe::NeedsClusterScan;

namespace {

// Builds the map a successful query would give: listed, with these extents and the given file
// system type, ext4 by default.
ExtentMap Listed(std::vector<Extent> extents, uint64_t fsType = EXT4_SUPER_MAGIC) {
  ExtentMap map;
  map.fsType = fsType;
  map.listed = true;
  map.extents = std::move(extents);
  return map;
}

// Opens the file for reading while letting others read and write, then runs the real extent query
// on its descriptor. Failures are only recorded with EXPECT and the map is returned anyway.
// Callers decide whether to skip by looking at map.listed.
ExtentMap QueryOrSkip(const std::string& path) {
  qm::platform::File file = qm::platform::File::Open(path, qm::platform::Access::Read, qm::platform::Share::ReadWrite,
                                                     qm::platform::Disposition::OpenExisting);
  ExtentMap map;
  EXPECT_TRUE(file.IsOpen());
  EXPECT_TRUE(qm::wipe::SystemExtents().Query(file.Fd(), &map));
  return map;
}

}  // namespace

// Extents read {logical, physical, length, flags}. A listed map needs no scan only when its plain
// extents cover the whole size. For example, 0..4096 plus 8192..12288 leaves a hole in a
// 12288-byte file. An unlisted map is judged by its file system type alone.
TEST(NeedsClusterScan, OnlyPlainExtentsCoveringTheFileOnAnInPlaceFileSystemAreLeftToTheFile) {
  constexpr uint32_t kLast = FIEMAP_EXTENT_LAST;
  struct Case {
    const char* what;
    ExtentMap map;
    uint64_t size;
    bool needed;
  } cases[] = {
      {"plain", Listed({{0, 4096, 8192, kLast}}), 8000, false},
      {"plain in two pieces", Listed({{0, 4096, 4096, 0}, {4096, 90112, 4096, kLast}}), 8192, false},
      {"empty file", Listed({}), 0, false},
      {"unwritten preallocation", Listed({{0, 4096, 8192, FIEMAP_EXTENT_UNWRITTEN | kLast}}), 8192, false},
      {"hole inside", Listed({{0, 4096, 4096, 0}, {8192, 90112, 4096, kLast}}), 12288, true},
      {"hole at the end", Listed({{0, 4096, 4096, kLast}}), 12288, true},
      {"holes only", Listed({}), 12288, true},
      {"shared", Listed({{0, 4096, 8192, FIEMAP_EXTENT_SHARED | kLast}}), 8192, true},
      {"compressed", Listed({{0, 4096, 8192, FIEMAP_EXTENT_ENCODED | kLast}}), 8192, true},
      {"encrypted", Listed({{0, 4096, 8192, FIEMAP_EXTENT_DATA_ENCRYPTED | kLast}}), 8192, true},
      {"inline", Listed({{0, 4096, 60, FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_NOT_ALIGNED | kLast}}), 60, true},
      {"unplaced", Listed({{0, 0, 8192, FIEMAP_EXTENT_UNKNOWN | kLast}}), 8192, true},
      {"copy on write", Listed({{0, 4096, 8192, kLast}}, BTRFS_SUPER_MAGIC), 8192, true},
      {"unlisted, in place", ExtentMap{TMPFS_MAGIC, false, {}}, 8192, false},
      {"unlisted, copy on write", ExtentMap{0x2FC12FC1, false, {}}, 8192, true},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsClusterScan(c.map, c.size), c.needed) << c.what;
}

// A 100000-byte dense file should list as plain extents without holes, the last one flagged LAST.
// It is skipped where the query lists nothing or the file system keeps old blocks.
TEST(FiemapExtents, ListsADenseFileAsPlainExtentsCoveringIt) {
  qmtest::TempDir dir;
  const std::string path = dir.Write("dense.bin", std::string(100000, 'd'));
  const ExtentMap map = QueryOrSkip(path);
  if (!map.listed) GTEST_SKIP() << "the temporary folder's file system lists no extents";
  if (qm::wipe::KeepsOldBlocks(map.fsType)) GTEST_SKIP() << "the temporary folder's file system copies on write";
  ASSERT_FALSE(map.extents.empty());
  EXPECT_FALSE(qm::wipe::HasHoles(map, 100000));
  EXPECT_TRUE(map.extents.back().flags & FIEMAP_EXTENT_LAST);
  EXPECT_FALSE(NeedsClusterScan(map, 100000));
}

// The real query on a sparse file of this test, its extents overwritten on
// an image as large as the volume they point into.
TEST(FiemapExtents, ASparseFileIsScannedAndItsExtentsOverwrittenWhereTheQuerySaysTheyAre) {
  qmtest::TempDir dir;
  const std::string path = dir.File("sparse.bin");
  const std::string data(8192, 's');
  // 8192 bytes are written at offset 1 << 20 (1,048,576) into a new file, so its first mebibyte is
  // a hole.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 1 << 20), ssize_t(data.size()));
  ::close(fd);
  // 1,048,576 + 8,192 = 1,056,768 bytes. The hole alone makes HasHoles and NeedsClusterScan true.
  const uint64_t size = (1 << 20) + data.size();

  const ExtentMap map = QueryOrSkip(path);
  if (!map.listed || map.extents.empty()) GTEST_SKIP() << "the temporary folder's file system lists no extents";
  EXPECT_TRUE(qm::wipe::HasHoles(map, size));
  ASSERT_TRUE(NeedsClusterScan(map, size));

  // The highest physical end among the extents, so the image reaches every block the query names.
  uint64_t end = 0;
  for (const Extent& extent : map.extents) end = std::max(end, extent.physical + extent.length);
  // A sparse image: only the written extents take space.
  const std::string imagePath = dir.File("volume.img");
  const int image = ::open(imagePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(image, 0);
  // Truncating to that end makes a sparse image. Only the blocks the scan writes take space.
  ASSERT_EQ(::ftruncate(image, static_cast<off_t>(end)), 0);
  qm::wipe::CVolumeTarget volume(image, end);
  wipetest::FakeVolumes volumes;
  volumes.volume = &volume;

  // With one pass, the bytes left on the image are the random pattern that PatternBytes(2, ...)
  // reproduces.
  qm::wipe::SetPassCount(1);
  const auto run = wipetest::Capture([&] {
    // The expected outcome is decided from the first extent only. It is Overwritten when OwnBlocks
    // accepts that extent and the file system does not keep old blocks, and Incomplete otherwise.
    EXPECT_EQ(qm::wipe::ClusterScan(path, size, qm::wipe::SystemExtents(), volumes),
              qm::wipe::OwnBlocks(map.extents.front()) && !qm::wipe::KeepsOldBlocks(map.fsType)
                  ? qm::wipe::ScanOutcome::Overwritten
                  : qm::wipe::ScanOutcome::Incomplete);
  });
  EXPECT_FALSE(run.threw) << run.error;
  const int reader = ::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
  // Only the extents OwnBlocks accepts are read back at their physical offsets and compared with
  // the pattern. The others are not checked.
  for (const Extent& extent : map.extents) {
    if (!qm::wipe::OwnBlocks(extent)) continue;
    std::string onImage(extent.length, '\0');
    ASSERT_EQ(::pread(reader, onImage.data(), extent.length, static_cast<off_t>(extent.physical)),
              ssize_t(extent.length));
    EXPECT_TRUE(onImage == wipetest::PatternBytes(2, extent.length));
  }
  ::close(reader);
}

// A file under /dev/shm sits on a file system without a block device of its own, so VolumeFor must
// return nullptr. The test is skipped where /dev/shm is missing.
TEST(BlockVolumes, AFileSystemWithoutItsOwnBlockDeviceHasNoVolume) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // The process id in the name keeps parallel test runs from sharing the file.
  const std::string path = "/dev/shm/qm-wipe-test-" + std::to_string(::getpid());
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  qm::wipe::CBlockVolumes volumes;
  EXPECT_EQ(volumes.VolumeFor(fd), nullptr);
  ::close(fd);
  ::unlink(path.c_str());
}

// The image is 10000 bytes. 9950 + 100 = 10050 runs past the end and 20000 starts past it, so both
// are refused. 9900 + 100 = 10000 fits exactly. The final read shows that the refused writes left
// no bytes behind.
TEST(VolumeTarget, RefusesAWritePastItsEndAndWritesNothing) {
  qmtest::TempDir dir;
  auto volume = wipetest::MakeImage(dir.File("volume.img"), 10000, 'v');
  ASSERT_TRUE(volume);
  const std::string bytes(100, 'w');
  EXPECT_FALSE(volume->WriteAt(9950, bytes.data(), 100));
  EXPECT_FALSE(volume->WriteAt(20000, bytes.data(), 1));
  EXPECT_TRUE(volume->WriteAt(9900, bytes.data(), 100));
  EXPECT_TRUE(volume->Sync());
  EXPECT_EQ(qmtest::ReadFile(dir.File("volume.img")), std::string(9900, 'v') + bytes);
}
