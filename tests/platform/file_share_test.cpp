// Share modes between handles of one process and between processes.
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "platform/file.h"
#include "platform/system_error.h"
#include "support/test_env.h"

using namespace qm::platform;

namespace {

// One row of the share matrix: the access and share mode of the handle already open, those of the
// second opener, and whether that second open must succeed. When it must not, the test also
// expects EBUSY and expects the same open to succeed once the first handle is closed.
struct ShareCase {
  const char* name;
  Access firstAccess;
  Share firstShare;
  Access secondAccess;
  Share secondShare;
  bool secondOpens;
};

// The rows check both sides against each other: the second opener's access must lie within the
// holder's share mode, and the holder's access within the second opener's share mode. For example,
// in "a writer refuses one who denies writing" the holder writes while the newcomer shares only
// Read, so the open fails. The "allowed but absent" row shows that a share mode is weighed against
// what a holder actually has open, not against what it would allow.
const ShareCase kCases[] = {
    {"no sharing refuses a reader", Access::Read, Share::None, Access::Read, Share::ReadWrite, false},
    {"no sharing refuses a writer", Access::ReadWrite, Share::None, Access::Write, Share::ReadWrite, false},
    {"two readers with read sharing", Access::Read, Share::Read, Access::Read, Share::Read, true},
    {"read sharing refuses a writer", Access::Read, Share::Read, Access::ReadWrite, Share::ReadWrite, false},
    {"a writer refuses one who denies writing", Access::ReadWrite, Share::ReadWrite, Access::Read, Share::Read, false},
    {"a writer holding read sharing refuses a reader who denies writing", Access::ReadWrite, Share::Read, Access::Read, Share::Read, false},
    {"a reader may deny writing beside another reader", Access::Read, Share::ReadWrite, Access::Read, Share::Read, true},
    {"a reader may deny writing while a writer is allowed but absent", Access::Read, Share::ReadWrite, Access::ReadWrite, Share::Read, true},
    {"full sharing admits a second writer", Access::ReadWrite, Share::ReadWrite, Access::ReadWrite, Share::ReadWrite, true},
    {"write-only sharing refuses a reader", Access::Write, Share::Write, Access::Read, Share::ReadWrite, false},
    {"write-only sharing admits a writer", Access::Write, Share::Write, Access::Write, Share::ReadWrite, true},
    {"a late opener cannot deny what a holder does", Access::Read, Share::ReadWrite, Access::Read, Share::None, false},
};

// gtest calls this to print a parameter, so a failure names its row instead of dumping the
// struct's bytes.
void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }

class FileShareTest : public ::testing::TestWithParam<ShareCase> {
 protected:
  // Each test gets a fresh directory, so every row can reuse the same file name.
  qmtest::TempDir m_dir;
};

// The first holder opened the file, or made it new (which takes its marks
// without looking for other holders): the second opener meets the same.
TEST_P(FileShareTest, SecondOpenFollowsTheFirstHoldersShareMode) {
  const ShareCase& c = GetParam();
  for (const Disposition made : {Disposition::OpenExisting, Disposition::CreateNew}) {
    SCOPED_TRACE(made == Disposition::CreateNew ? "holder made the file" : "holder opened the file");
    const std::string path = m_dir.File("shared.bin");
    // The file is removed first because CreateNew must find it absent; only the OpenExisting round
    // writes it back before opening.
    std::remove(path.c_str());
    if (made == Disposition::OpenExisting) m_dir.Write("shared.bin", "data");
    File first = File::Open(path, c.firstAccess, c.firstShare, made);
    ASSERT_TRUE(first.IsOpen()) << ErrorText(LastError());

    File second = File::Open(path, c.secondAccess, c.secondShare, Disposition::OpenExisting);
    EXPECT_EQ(second.IsOpen(), c.secondOpens);
    if (!c.secondOpens) {
      // A refusal must show up in LastError as EBUSY, not as some other errno.
      EXPECT_EQ(LastError(), EBUSY);
      // Closing the holder has to release its marks, so the same open that was just refused now
      // has to succeed.
      first.Close();
      File later = File::Open(path, c.secondAccess, c.secondShare, Disposition::OpenExisting);
      EXPECT_TRUE(later.IsOpen()) << "closing the holder must lift its share mode";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, FileShareTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShareCase>& info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes '_'. For example, "a late opener cannot deny
                           // what a holder does" becomes
                           // "a_late_opener_cannot_deny_what_a_holder_does".
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(FileShare, RefusedOpensLeaveTheHoldersFileAlone) {
  qmtest::TempDir dir;
  const std::string path = dir.Write("kept.bin", "precious");
  File holder = File::Open(path, Access::Read, Share::Read, Disposition::OpenExisting);
  ASSERT_TRUE(holder.IsOpen());

  // Both dispositions would empty the file. The content staying "precious" shows that the share
  // check comes before any truncation.
  for (Disposition d : {Disposition::CreateAlways, Disposition::TruncateExisting}) {
    File refused = File::Open(path, Access::ReadWrite, Share::None, d);
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_EQ(LastError(), EBUSY);
    EXPECT_EQ(qmtest::ReadFile(path), "precious");
  }
}

TEST(FileShare, MovedHandleKeepsItsShareMode) {
  qmtest::TempDir dir;
  const std::string path = dir.Write("moved.bin", "x");
  File holder;
  holder = File::Open(path, Access::ReadWrite, Share::None, Disposition::OpenExisting);
  // After the move, the moved-from handle reports closed, yet a reader is still refused. Only
  // closing the moved handle lets the reader in, so the share mark travels with the handle.
  File moved(std::move(holder));
  EXPECT_FALSE(holder.IsOpen());
  EXPECT_FALSE(File::Open(path, Access::Read, Share::ReadWrite, Disposition::OpenExisting).IsOpen());
  moved.Close();
  EXPECT_TRUE(File::Open(path, Access::Read, Share::ReadWrite, Disposition::OpenExisting).IsOpen());
}

// Runs `body` in a child process and returns its exit status.
template <typename Body>
int InChild(Body body) {
  // The child leaves through _exit, so the parent's test teardown and atexit handlers do not run a
  // second time. Only the low eight bits of the body's result survive as exit status, which is
  // enough for an errno such as EBUSY. A child that did not exit normally yields -1.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileShare, HoldsAcrossProcesses) {
  qmtest::TempDir dir;
  const std::string path = dir.Write("between.bin", "content");
  {
    File holder = File::Open(path, Access::ReadWrite, Share::None, Disposition::OpenExisting);
    ASSERT_TRUE(holder.IsOpen());
    // The open is tried in a separate process, so seeing EBUSY there shows the parent's hold is
    // visible across processes.
    const int childSaw = InChild([&] {
      File other = File::Open(path, Access::Read, Share::ReadWrite, Disposition::OpenExisting);
      return other.IsOpen() ? 0 : LastError();
    });
    EXPECT_EQ(childSaw, EBUSY);
  }

  // The other way round: the child holds the file with read sharing until
  // the parent has tried to write it.
  int ready[2], done[2];
  // ready tells the parent that the child holds the file. done keeps the child, and its handle,
  // alive until the parent has finished its checks.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    File holder = File::Open(path, Access::Read, Share::Read, Disposition::OpenExisting);
    char byte = holder.IsOpen() ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(done[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  // The child shares only Read, so a writing opener is refused, and CreateAlways must not truncate
  // the content on its way to that refusal.
  File writer = File::Open(path, Access::ReadWrite, Share::ReadWrite, Disposition::CreateAlways);
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(LastError(), EBUSY);
  EXPECT_EQ(qmtest::ReadFile(path), "content");
  // A read-only opener that shares Read fits the child's read-only hold, so it is admitted.
  File reader = File::Open(path, Access::Read, Share::Read, Disposition::OpenExisting);
  EXPECT_TRUE(reader.IsOpen());
  reader.Close();
  (void)!::write(done[1], "x", 1);
  ::waitpid(pid, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  // Once the child has exited its hold is gone, and an exclusive read-write open succeeds.
  EXPECT_TRUE(File::Open(path, Access::ReadWrite, Share::None, Disposition::OpenExisting).IsOpen());
}

}  // namespace
