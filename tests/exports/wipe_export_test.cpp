// The wipe export and the wipe of originals, on the real disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "support/test_env.h"
#include "wipe/wipe_engine.h"
#include "qmprocs/qmprocs.h"
#include "wipe/wipe_fakes.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a temporary directory of its own on top of ProfileTest.
class WipeExportTest : public qmtest::ProfileTest {
 protected:
  qmtest::TempDir m_dir;
};

}  // namespace

// The wildcard wipes only the .txt files and prints one "...deleted." line for each. Success
// leaves the error buffer as it was. Then keep.doc is held open, which makes the wipe fail with
// the system message after a CRLF, and the file keeps its content.
TEST_F(WipeExportTest, WipesWhatThePathNamesAndReportsFailuresInTheBuffer) {
  const std::string kept = m_dir.Write("keep.doc", "kept");
  const std::string a = m_dir.Write("a.txt", "aaaa"), b = m_dir.Write("b.txt", "bbbb");
  char err[256] = "untouched";
  int result = 0;
  const auto run = wipetest::Capture([&] { result = WPF(m_dir.File("*.txt").c_str(), err, sizeof err, 1); });
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(err, "untouched");
  EXPECT_EQ(run.out, a + "...deleted.\n" + b + "...deleted.\n");
  EXPECT_EQ(qmtest::ReadFile(kept), "kept");

  const auto held = qm::platform::File::Open(kept, qm::platform::Access::Read, qm::platform::Share::Read,
                                             qm::platform::Disposition::OpenExisting);
  wipetest::Capture([&] { result = WPF(kept.c_str(), err, sizeof err, 0); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(err), "Cannot wipe file " + kept + ".\r\nDevice or resource busy");
  EXPECT_EQ(qmtest::ReadFile(kept), "kept");
}

// A null path is reported with an empty name. A pass count of -1 is refused, and the file is left
// in place.
TEST_F(WipeExportTest, RefusesAMissingPathAndANegativePassCount) {
  const std::string path = m_dir.Write("a.txt", "aaaa");
  char err[256];
  EXPECT_EQ(WPF(nullptr, err, sizeof err, 1), 0);
  EXPECT_EQ(std::string(err), "Cannot wipe file .\r\nInvalid argument");
  EXPECT_EQ(WPF(path.c_str(), err, sizeof err, -1), 0);
  EXPECT_EQ(std::string(err), "Cannot wipe file " + path + ".\r\nInvalid argument");
  EXPECT_TRUE(fs::exists(path));
}

// The name is taken literally: "report*.doc" is a real file, so the star is not expanded and
// report-2.doc survives.
TEST_F(WipeExportTest, WipeOriginalRemovesJustThatFile) {
  const std::string path = m_dir.Write("report*.doc", "original");
  const std::string other = m_dir.Write("report-2.doc", "other");
  const auto run = wipetest::Capture([&] { qm::wipe::WipeOriginal(path); });
  EXPECT_FALSE(run.threw) << run.error;
  EXPECT_EQ(run.out, path + "...deleted.\n");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(qmtest::ReadFile(other), "other");
}
