// The names and modes of the files the library makes new.
#include "platform/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

namespace {

// Restores the umask a test changed.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : m_previous(::umask(mask)) {}
  ~UmaskGuard() { ::umask(m_previous); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t m_previous;
};

// A run reads the umask once; before and after one, each call follows it.
TEST(PrivateFileTest, NewFileModeFollowsTheUmaskOutsideARunAndKeepsItWithinOne) {
  UmaskGuard guard(022);
  EXPECT_EQ(qm::platform::NewFileMode(), 0644u);
  ::umask(027);
  EXPECT_EQ(qm::platform::NewFileMode(), 0640u);
  {
    qm::platform::NewFileModeRun run;
    EXPECT_EQ(qm::platform::NewFileMode(), 0640u);
    ::umask(077);
    EXPECT_EQ(qm::platform::NewFileMode(), 0640u);
  }
  EXPECT_EQ(qm::platform::NewFileMode(), 0600u);
}

// Names drawn from a batch of random bytes are never handed out twice, not
// even to a child made by fork, which would otherwise hold the same batch.
TEST(PrivateFileTest, SuffixesRepeatNeitherInTheProcessNorInAForkedChild) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) EXPECT_TRUE(seen.insert(qm::platform::UnpredictableSuffix()).second);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string suffix = qm::platform::UnpredictableSuffix();
    const bool sent = ::write(pipe[1], suffix.data(), suffix.size()) == ssize_t(suffix.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe[1]);
  std::string fromChild(64, '\0');
  const ssize_t got = ::read(pipe[0], fromChild.data(), fromChild.size());
  ::close(pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_GT(got, 0);
  fromChild.resize(size_t(got));
  const std::string ours = qm::platform::UnpredictableSuffix();
  EXPECT_NE(fromChild, ours);
  EXPECT_EQ(seen.count(fromChild), 0u);
}

}  // namespace
