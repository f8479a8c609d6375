// Extracting and testing read each entry once after the walk that verified
// it, and write no byte but the entries' own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive_fixture.h"
#include "config/qm_registry.h"
#include "config/value_names.h"
#include "frame/qm_exception.h"
#include "platform/disk_io.h"

namespace archivetest {
namespace {

namespace fs = std::filesystem;

// Counts the writes and cuts that reach the disk seam.
class CountingDisk : public qm::platform::DiskIo {
 public:
  ssize_t Write(int fd, const void* bytes, size_t size) override {
    ++writes;
    return DiskIo::Write(fd, bytes, size);
  }
  int Truncate(int fd, off_t size) override {
    ++cuts;
    return DiskIo::Truncate(fd, size);
  }
  int writes = 0;
  int cuts = 0;
};

class ArchiveReadOnceTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // Stored chunks: a damaged one decrypts into wrong bytes instead of
    // failing to inflate, so only a checksum can tell.
    CQMRegistry().WriteBYTE(encreg::szBCompress, 0, nullptr);
  }

  const Entries m_entries = {{"a.txt", "alpha"}, {"sub\\b.txt", std::string(1000, 'b')}, {"c.txt", "0123456789abcdefg"}};
};

// Each output takes one write and no cut (the zero fill of the padded modes
// never reaches it); a test writes nothing, not even into the null device.
TEST_F(ArchiveReadOnceTest, ExtractingWritesEachEntryOnceAndTestingWritesNothing) {
  const std::string archive = MakeArchive("a.qma", m_entries);
  const std::string out = m_dir.File("out");
  CountingDisk disk;
  {
    qm::platform::ScopedDisk scope(disk);
    CArchiveProcessor processor;
    processor.OpenAndLoad(archive, kPassword, 0);
    processor.ExtractAll(out);
    EXPECT_EQ(disk.writes, 3);
    EXPECT_EQ(disk.cuts, 0);
    disk.writes = 0;
    unsigned checked = 0;
    processor.CheckNames(processor.Names(), [&](const std::string& name) {
      processor.CheckByName(name);
      ++checked;
    });
    EXPECT_EQ(checked, 3u);
    EXPECT_EQ(disk.writes, 0);
  }
  for (const auto& [name, contents] : m_entries) {
    std::string path = name;
    if (path.find('\\') != std::string::npos) path.replace(path.find('\\'), 1, "/");
    EXPECT_EQ(qmtest::ReadFile(out + "/" + path), contents) << name;
  }
}

// The walk's checksums are trusted only for the archive as it was walked:
// bytes changed behind the share mode afterwards (by a writer that ignores
// it) are found before the damaged entry is written.
TEST_F(ArchiveReadOnceTest, AnArchiveChangedAfterItsWalkIsVerifiedAgain) {
  const std::string archive = MakeArchive("a.qma", m_entries);
  // An old write time, so the change below shows whatever the clock's grain.
  const struct timespec old[2] = {{978307200, 0}, {978307200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, archive.c_str(), old, 0), 0);
  const std::string out = m_dir.File("out");
  CArchiveProcessor processor;
  processor.OpenAndLoad(archive, kPassword, 0);

  // The last data byte of the last entry in the file ("c.txt").
  const off_t damaged = off_t(fs::file_size(archive)) - 5;
  const int writer = ::open(archive.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  char byte = 0;
  ASSERT_EQ(::pread(writer, &byte, 1, damaged), 1);
  byte = char(byte ^ 0x01);
  ASSERT_EQ(::pwrite(writer, &byte, 1, damaged), 1);
  ::close(writer);

  int code = -1;
  try {
    processor.ExtractAll(out);
  } catch (CQMException* failure) {
    code = failure->Code();
    failure->Delete();
  }
  EXPECT_EQ(code, QM_BAD_CHECKSUM);
  EXPECT_EQ(qmtest::ReadFile(out + "/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(out + "/c.txt"));
}

}  // namespace
}  // namespace archivetest
