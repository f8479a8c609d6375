// Handle-style file access: data, large offsets, creation modes and
// dispositions, attributes and path-level operations.
#include <sys/stat.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/system_error.h"
#include "support/test_env.h"

using namespace qm::platform;

namespace {

// Returns the permission bits, including setuid, setgid and sticky (mask 07777), or 0 when stat
// fails. A missing file therefore never matches any nonzero expected mode.
mode_t ModeOf(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Sets the process umask for its lifetime and restores the previous mask, which umask returns when
// it sets the new one.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : m_saved(::umask(mask)) {}
  ~ScopedUmask() { ::umask(m_saved); }

 private:
  mode_t m_saved;
};

class FileTest : public ::testing::Test {
 protected:
  qmtest::TempDir m_dir;
  // A fixed umask of 022 makes the expected modes below, such as 0644 for a normal new file, the
  // same on every machine.
  ScopedUmask m_umask{022};
};

// Eleven bytes are written, then a seek to 6 and a read into a 16-byte buffer return only the 5
// bytes "world". Seek(-5, End) on the 11-byte file lands at 6, and Truncate cuts the file at the
// current position, leaving "hello ".
TEST_F(FileTest, WritesSeeksAndReads) {
  const std::string path = m_dir.File("data.bin");
  File file = File::Open(path, Access::ReadWrite, Share::None, Disposition::CreateNew);
  ASSERT_TRUE(file.IsOpen()) << ErrorText(LastError());
  uint32_t done = 0;
  ASSERT_TRUE(file.Write("hello world", 11, &done));
  EXPECT_EQ(done, 11u);
  EXPECT_EQ(file.Size(), 11);
  EXPECT_EQ(file.Seek(6, SeekFrom::Begin), 6);
  char buffer[16] = {};
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 5u) << "a read stops at the end of the file";
  EXPECT_EQ(std::string(buffer, done), "world");
  EXPECT_FALSE(file.ReadExact(buffer, 1)) << "nothing is left to read";
  EXPECT_EQ(file.Seek(-5, SeekFrom::End), 6);
  EXPECT_TRUE(file.Truncate());
  EXPECT_EQ(file.Size(), 6);
  EXPECT_TRUE(file.Flush());
  file.Close();
  EXPECT_EQ(qmtest::ReadFile(path), "hello ");
}

TEST_F(FileTest, OffsetsPastFourGigabytes) {
  const std::string path = m_dir.File("sparse.bin");
  File file = File::Open(path, Access::ReadWrite, Share::None, Disposition::CreateNew);
  ASSERT_TRUE(file.IsOpen());
  // far = 5 * 1073741824 + 3 = 5368709123, which does not fit in 32 bits, so a 32-bit offset would
  // wrap. The bytes before it are never written, yet Size still counts them: far + 4.
  const int64_t far = (int64_t{5} << 30) + 3;
  ASSERT_EQ(file.Seek(far, SeekFrom::Begin), far);
  ASSERT_TRUE(file.WriteExact("tail", 4));
  EXPECT_EQ(file.Size(), far + 4);
  EXPECT_EQ(file.Position(), far + 4);
  ASSERT_EQ(file.Seek(-4, SeekFrom::Current), far);
  char back[4];
  ASSERT_TRUE(file.ReadExact(back, 4));
  EXPECT_EQ(std::string(back, 4), "tail");
}

// Each row says, for one disposition, whether it opens an existing file, what that file holds
// afterwards, and whether it opens, and so creates, a missing file.
TEST_F(FileTest, DispositionsOnPresentAndMissingFiles) {
  const std::string present = m_dir.Write("present.txt", "old");
  const std::string missing = m_dir.File("missing.txt");
  struct Case {
    Disposition disposition;
    bool opensPresent;
    std::string contentAfter;  // of the present file
    bool opensMissing;
  } cases[] = {
      {Disposition::CreateNew, false, "old", true},
      {Disposition::CreateAlways, true, "", true},
      {Disposition::OpenExisting, true, "old", false},
      {Disposition::OpenAlways, true, "old", true},
      {Disposition::TruncateExisting, true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.disposition));
    // Earlier rounds truncate the present file or create the missing one, so each round restores
    // "old" and removes the other file first.
    m_dir.Write("present.txt", "old");
    ::unlink(missing.c_str());
    EXPECT_EQ(File::Open(present, Access::ReadWrite, Share::None, c.disposition).IsOpen(), c.opensPresent);
    EXPECT_EQ(qmtest::ReadFile(present), c.contentAfter);
    EXPECT_EQ(File::Open(missing, Access::ReadWrite, Share::None, c.disposition).IsOpen(), c.opensMissing);
    // FileExists afterwards shows that a disposition that opened the missing file also created it,
    // and that one which failed left nothing behind.
    EXPECT_EQ(FileExists(missing), c.opensMissing);
  }
  // TruncateExisting combined with read-only access is refused with EINVAL, even though the file
  // exists.
  EXPECT_FALSE(File::Open(present, Access::Read, Share::Read, Disposition::TruncateExisting).IsOpen());
  EXPECT_EQ(LastError(), EINVAL);
  // Opening the directory itself as a file fails with EISDIR.
  EXPECT_FALSE(File::Open(m_dir.Str(), Access::Read, Share::Read, Disposition::OpenExisting).IsOpen());
  EXPECT_EQ(LastError(), EISDIR);
}

// The read-only attribute removes write bits, and private mode removes all group and other bits.
// Under the umask of 022 this gives 0644, 0444, 0600 and 0400.
TEST_F(FileTest, CreationModes) {
  struct Case {
    const char* name;
    uint32_t attributes;
    bool privateMode;
    mode_t mode;
  } cases[] = {
      {"normal", FILE_ATTRIBUTE_NORMAL, false, 0644},
      {"readonly", FILE_ATTRIBUTE_READONLY, false, 0444},
      {"private", FILE_ATTRIBUTE_NORMAL, true, 0600},
      {"private-readonly", FILE_ATTRIBUTE_READONLY, true, 0400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.File(c.name);
    File file = File::Open(path, Access::ReadWrite, Share::None, Disposition::CreateNew, c.attributes,
                           c.privateMode);
    ASSERT_TRUE(file.IsOpen());
    // The creating handle can still write, so the read-only mode applies only to later opens, not
    // to this handle's access.
    EXPECT_TRUE(file.WriteExact("x", 1)) << "the creating handle may write a read-only file";
    EXPECT_EQ(ModeOf(path), c.mode);
  }
}

TEST_F(FileTest, PrivateWriterClosesAnExistingFileToOthers) {
  const std::string path = m_dir.Write("ring.qsk", "old secret");
  ::chmod(path.c_str(), 0644);
  File file = File::Open(path, Access::ReadWrite, Share::None, Disposition::CreateAlways,
                         FILE_ATTRIBUTE_NORMAL, true);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(ModeOf(path), 0600);
}

TEST_F(FileTest, TimesRoundTrip) {
  const std::string path = m_dir.Write("times.txt", "t");
  File file = File::Open(path, Access::ReadWrite, Share::None, Disposition::OpenExisting);
  ASSERT_TRUE(file.IsOpen());
  // FILETIME counts 100-nanosecond ticks. 123456700 ns and 500 ns (5 ticks) are both whole ticks,
  // so they survive the round trip exactly.
  const FILETIME access = FileTimeFromUnix(1000000000, 123456700);
  const FILETIME write = FileTimeFromUnix(1234567890, 500);
  ASSERT_TRUE(file.SetTimes(&access, &write));
  FileTimes times;
  ASSERT_TRUE(file.GetTimes(&times));
  EXPECT_EQ(FileTimeValue(times.lastAccess), FileTimeValue(access));
  EXPECT_EQ(FileTimeValue(times.lastWrite), FileTimeValue(write));
  // SetTimes does not set the creation time; it only has to be filled in.
  EXPECT_NE(FileTimeValue(times.creation), 0u);

  const FILETIME later = FileTimeFromUnix(1300000000, 0);
  // A null access time must leave the earlier value in place; this is checked through the
  // path-based getter.
  ASSERT_TRUE(file.SetTimes(nullptr, &later));
  FileTimes byPath;
  ASSERT_TRUE(GetFileTimes(path, &byPath));
  EXPECT_EQ(FileTimeValue(byPath.lastAccess), FileTimeValue(access)) << "a null time stays as it was";
  EXPECT_EQ(FileTimeValue(byPath.lastWrite), FileTimeValue(later));
  EXPECT_FALSE(GetFileTimes(m_dir.File("none"), &byPath));
  EXPECT_EQ(LastError(), ENOENT);
}

// Values are 100-nanosecond ticks from the FILETIME epoch. For example, 1 s plus 999999900 ns adds
// 10000000 + 9999999 ticks to 116444736000000000, giving 116444736019999999. Seconds below
// -11644473600 clamp to 0.
TEST(FileTimeConversion, KnownValuesAndClamps) {
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    uint64_t value;
  } cases[] = {
      {0, 0, 116444736000000000ull},               // 1970-01-01
      {-11644473600, 0, 0},                        // 1601-01-01
      {1, 999999900, 116444736019999999ull},
      {-11644473601, 0, 0},                        // before 1601 clamps
  };
  for (const Case& c : cases) {
    const FILETIME time = FileTimeFromUnix(c.seconds, c.nanoseconds);
    EXPECT_EQ(FileTimeValue(time), c.value) << c.seconds;
    // The clamped row cannot round-trip, because 0 converts back to -11644473600, as the row
    // before it shows. It is skipped.
    if (c.seconds < -11644473600) continue;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    UnixFromFileTime(time, &seconds, &nanoseconds);
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(nanoseconds, c.nanoseconds);
  }
}

// Setting read-only clears every write bit. Clearing it gives write permission back to the owner
// only, so 0444 becomes 0644.
TEST_F(FileTest, ReadOnlyAttribute) {
  const std::string path = m_dir.Write("ro.txt", "r");
  EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ModeOf(path) & 0222, 0u) << "read-only means nobody writes";
  ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ModeOf(path), 0644u) << "only the owner gets writing back";
  // A folder reports only the directory attribute, and a missing path reports
  // INVALID_FILE_ATTRIBUTES.
  EXPECT_EQ(GetFileAttributes(m_dir.Str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(m_dir.File("none")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileTest, PathOperations) {
  const std::string a = m_dir.Write("a.txt", "A");
  const std::string b = m_dir.Write("b.txt", "B");
  EXPECT_TRUE(FileExists(a));
  EXPECT_FALSE(FolderExists(a));
  EXPECT_TRUE(FolderExists(m_dir.Str()));
  EXPECT_FALSE(FileExists(m_dir.Str()));

  EXPECT_FALSE(MoveFile(a, b)) << "a move never replaces";
  // The refused move reports EEXIST and leaves the target's content untouched.
  EXPECT_EQ(LastError(), EEXIST);
  EXPECT_EQ(qmtest::ReadFile(b), "B");
  const std::string c = m_dir.File("c.txt");
  ASSERT_TRUE(MoveFile(a, c));
  EXPECT_FALSE(PathExists(a));
  EXPECT_EQ(qmtest::ReadFile(c), "A");

  EXPECT_TRUE(DeleteFile(c));
  // A second delete of the same file fails with ENOENT.
  EXPECT_FALSE(DeleteFile(c));
  EXPECT_EQ(LastError(), ENOENT);

  const std::string deep = m_dir.File("x/y/z");
  // CreateFolder makes a single level, so it fails while the parents are missing. CreateFolders
  // makes every level and succeeds again on a folder that already exists.
  EXPECT_FALSE(CreateFolder(deep));
  EXPECT_TRUE(CreateFolders(deep));
  EXPECT_TRUE(FolderExists(deep));
  EXPECT_TRUE(CreateFolders(deep)) << "an existing folder is what was asked for";
  EXPECT_FALSE(CreateFolder(deep));
  EXPECT_EQ(LastError(), EEXIST);
  // b names a regular file, so no folder can be created beneath it.
  EXPECT_FALSE(CreateFolders(b + "/under")) << "a file stands in the way";
}

// Matching looks in one folder only: writing "sub/inner.txt" makes "sub" appear as a folder, but
// inner.txt is never listed. The expected lists are in byte order, and the vector comparison
// requires that order.
TEST_F(FileTest, FindFilesPatterns) {
  for (const char* name : {"a.txt", "b.txt", ".hidden.txt", "c.doc", "notes", "x[1].txt", "sub/inner.txt"})
    m_dir.Write(name, "12345");
  struct Case {
    std::string pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.txt", {".hidden.txt", "a.txt", "b.txt", "x[1].txt"}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"x[1]*", {"x[1].txt"}},
      {"x[1].txt", {"x[1].txt"}},
      {"*", {".hidden.txt", "a.txt", "b.txt", "c.doc", "notes", "sub", "x[1].txt"}},
      // "All files", names without a dot included.
      {"*.*", {".hidden.txt", "a.txt", "b.txt", "c.doc", "notes", "sub", "x[1].txt"}},
      {"*.", {}},
      {"n*.*", {}},
      {"sub", {"sub"}},
      {"*.none", {}},
      {"missing/*", {}},
      {"A.TXT", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> names;
    for (const FindData& data : FindFiles(m_dir.File(c.pattern))) names.push_back(data.name);
    EXPECT_EQ(names, c.names);
  }
  const std::vector<FindData> found = FindFiles(m_dir.File("*"));
  for (const FindData& data : found) {
    // Only "sub" is flagged as a folder, and every file reports the 5 bytes written to it.
    EXPECT_EQ(data.isFolder, data.name == "sub") << data.name;
    EXPECT_EQ(data.attributes, data.isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL);
    if (!data.isFolder) {
      EXPECT_EQ(data.size, 5u);
    }
  }
}

}  // namespace
