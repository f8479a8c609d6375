// Blurring a name through the rounds A to Z.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_env.h"
#include "wipe/blur_names.h"
#include "wipe_fakes.h"

using qm::wipe::BlurName;
using qm::wipe::BlurredName;

// For each round r, every character of the last path component becomes 'A' + r and the dots stay.
// For example, round 3 on "/tmp/x.y/data" gives "/tmp/x.y/DDDD". Round 26 is past 'Z', so the path
// comes back unchanged.
TEST(BlurredName, ReplacesEveryCharacterOfTheNameButTheDots) {
  struct Case {
    const char* path;
    int round;
    const char* blurred;
  } cases[] = {
      {"report.doc", 0, "AAAAAA.AAA"},
      {"report.doc", 1, "BBBBBB.BBB"},
      {"report.doc", 25, "ZZZZZZ.ZZZ"},
      {"data", 0, "AAAA"},
      {"/tmp/x.y/data", 3, "/tmp/x.y/DDDD"},  // the folder is kept
      {"dir/.hidden.tar.gz", 2, "dir/.CCCCCC.CCC.CC"},
      {"dir/...", 4, "dir/..."},
      {"report.doc", 26, "report.doc"},  // no such round
  };
  for (const Case& c : cases) EXPECT_EQ(BlurredName(c.path, c.round), c.blurred) << c.path << " " << c.round;
}

// Round 0 gives AAAAAA.AAA and round 1 gives BBBBBB.BBB. Round 2's name, CCCCCC.CCC, already
// exists, so BlurName stops and returns the last name it reached. The taken file's content proves
// it was not overwritten.
TEST(BlurName, StopsAtTheFirstRenameThatFailsAndNeverReplacesAFile) {
  qmtest::TempDir dir;
  const std::string path = dir.Write("report.doc", "secret");
  const std::string taken = dir.Write("CCCCCC.CCC", "someone else's");
  wipetest::RecordingDisk disk;

  EXPECT_EQ(BlurName(disk, path), dir.File("BBBBBB.BBB"));
  EXPECT_EQ(disk.renames, (std::vector<std::string>{dir.File("AAAAAA.AAA"), dir.File("BBBBBB.BBB")}));
  EXPECT_EQ(qmtest::ReadFile(dir.File("BBBBBB.BBB")), "secret");
  EXPECT_EQ(qmtest::ReadFile(taken), "someone else's");
  EXPECT_FALSE(std::filesystem::exists(path));
}
