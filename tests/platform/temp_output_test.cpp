// The temporary behind an output: new, private while written, under a name
// nobody can plant beforehand.
#include "platform/temp_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Returns only the permission bits (mask 07777), read with lstat so a link is measured itself and
// not its target.
unsigned ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(TempOutputTest, WritesPrivatelyUnderAnUnplantableNameAndPublishesWithTheUsualMode) {
  qmtest::TempDir dir;
  const std::string victim = dir.Write("victim.txt", "keep me");
  // Links under every name an earlier build would have chosen next.
  for (int n = 1; n <= 100; ++n)
    fs::create_symlink(victim, dir.File(".qm-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part"));
  // With umask 027 a new file made with 0666 ends as 0640, the mode the committed output is
  // expected to get.
  const mode_t previous = ::umask(027);
  const std::string output = dir.File("out.txt");
  {
    qm::platform::TempOutput first(output);
    // Two temporaries for one output in the same process must not collide.
    qm::platform::TempOutput second(output);
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(second.IsOpen());
    EXPECT_NE(first.TempPath(), second.TempPath());
    // The pid is absent from the name, so none of the links planted above can be the path opened.
    EXPECT_EQ(first.TempPath().find(std::to_string(::getpid())), std::string::npos) << first.TempPath();
    // While being written the temporary is owner-only, whatever the umask.
    EXPECT_EQ(ModeOf(first.TempPath()), 0600u);
    ASSERT_TRUE(first.File().WriteExact("fresh", 5));
    ASSERT_TRUE(first.Commit());
  }
  EXPECT_EQ(qmtest::ReadFile(output), "fresh");
  EXPECT_EQ(ModeOf(output), 0640u) << "an output gets the mode any new file of the user gets";
  // The planted links were never followed, so their target still holds its text.
  EXPECT_EQ(qmtest::ReadFile(victim), "keep me");

  const std::string secret = dir.File("secret.txt");
  {
    qm::platform::TempOutput copy(secret);
    // KeepPrivate makes the committed file keep 0600 instead of taking the umask mode.
    copy.KeepPrivate();
    ASSERT_TRUE(copy.IsOpen());
    ASSERT_TRUE(copy.Commit());
  }
  EXPECT_EQ(ModeOf(secret), 0600u);
  ::umask(previous);
}

// A forced end removes the temporaries still being written, by path or in a
// folder's handle, and nothing that was committed or already gone.
TEST(TempOutputTest, AForcedEndRemovesOnlyTheTemporariesStillOpen) {
  qmtest::TempDir dir;
  // A directory descriptor for the folder-based constructor.
  const int folder = ::open(dir.Str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  qm::platform::TempOutput byPath(dir.File("a.txt"));
  qm::platform::TempOutput inFolder(folder, dir.Str(), "b.txt");
  qm::platform::TempOutput committed(dir.File("c.txt"));
  ::close(folder);
  ASSERT_TRUE(byPath.IsOpen() && inFolder.IsOpen() && committed.IsOpen());
  // rfind at position 0 is a prefix test: the folder temporary still reports a path under the
  // folder.
  EXPECT_EQ(inFolder.TempPath().rfind(dir.Str(), 0), 0u) << inFolder.TempPath();
  ASSERT_TRUE(committed.Commit());
  {
    // Dropped without Commit, so its temporary is gone before the forced end, which must not
    // stumble on it.
    qm::platform::TempOutput dropped(dir.File("d.txt"));
    ASSERT_TRUE(dropped.IsOpen());
  }
  ASSERT_TRUE(fs::exists(byPath.TempPath()));
  ASSERT_TRUE(fs::exists(inFolder.TempPath()));
  qm::platform::RemovePendingTemporaries();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.Path())) left.push_back(entry.path().filename());
  // Only the committed output remains; a.txt and b.txt never existed, since neither was committed.
  EXPECT_EQ(left, std::vector<std::string>{"c.txt"});
}

}  // namespace
