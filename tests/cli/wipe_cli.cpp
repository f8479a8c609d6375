// `qm wipe` run as a program on temporary files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "qm_runner.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using qmtest::RunQm;

namespace {

class WipeCliTest : public qmtest::ProfileTest {
 protected:
  qmtest::TempDir m_dir;
};

}  // namespace

TEST_F(WipeCliTest, WipesFilesAndPatternsWithoutAskingUnderForce) {
  const std::string a = m_dir.Write("a.txt", "aaaa");
  const std::string log1 = m_dir.Write("logs/1.log", "one"), log2 = m_dir.Write("logs/2.log", "two");
  const std::string kept = m_dir.Write("logs/keep.txt", "kept"), nested = m_dir.Write("logs/old/3.log", "3");

  const auto run = RunQm({"wipe", "-f", "-n", "1", a, m_dir.File("logs/*.log")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, a + "...deleted.\n" + log1 + "...deleted.\n" + log2 + "...deleted.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(log1));
  EXPECT_FALSE(fs::exists(log2));
  EXPECT_EQ(qmtest::ReadFile(kept), "kept");
  EXPECT_EQ(qmtest::ReadFile(nested), "3");
}

TEST_F(WipeCliTest, WithoutATerminalTheQuestionIsAnsweredNo) {
  const std::string a = m_dir.Write("a.txt", "aaaa"), b = m_dir.Write("b.txt", "bbbb");
  const auto run = RunQm({"wipe", m_dir.File("*.txt")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Quillmark Wipe: Are you sure you want to wipe 2 file(s)?"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("qm: error: nothing was wiped"), std::string::npos) << run.err;
  EXPECT_EQ(qmtest::ReadFile(a), "aaaa");
  EXPECT_EQ(qmtest::ReadFile(b), "bbbb");
}

TEST_F(WipeCliTest, FailuresEndTheRunWithTheLibrarysMessage) {
  const std::string a = m_dir.Write("a.txt", "aaaa"), missing = m_dir.File("missing.txt");
  auto run = RunQm({"wipe", "-f", a, missing});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "qm: error: Cannot wipe file " + missing + ". No such file or directory\n");
  EXPECT_EQ(qmtest::ReadFile(a), "aaaa") << "nothing is wiped when a path is wrong";

  const auto held = qm::platform::File::Open(a, qm::platform::Access::Read, qm::platform::Share::Read,
                                             qm::platform::Disposition::OpenExisting);
  run = RunQm({"wipe", "-f", a});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, a + "...\nError opening " + a + " for delete: Device or resource busy\n");
  EXPECT_EQ(run.err, "qm: error: Cannot wipe file " + a + ".\r\nDevice or resource busy\n");
  EXPECT_EQ(qmtest::ReadFile(a), "aaaa");
}

TEST_F(WipeCliTest, APassCountOutsideOneToNinetyNineIsAUsageError) {
  const std::string a = m_dir.Write("a.txt", "aaaa");
  for (const char* passes : {"0", "100", "x"}) {
    const auto run = RunQm({"wipe", "-f", "-n", passes, a});
    EXPECT_EQ(run.exitCode, 2) << passes;
    EXPECT_EQ(qmtest::ReadFile(a), "aaaa");
  }
}

// A link among the sources of a wipe, or of an encryption that wipes its
// originals, goes as a link; the file it points at keeps its contents.
TEST_F(WipeCliTest, ALinkIsDeletedAsALinkAndItsTargetKept) {
  qmtest::TempDir elsewhere;
  const std::string target = elsewhere.Write("target.txt", "not mine");
  const std::string pass = elsewhere.Write("pass.txt", "a passphrase\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the link's path follows
  } cases[] = {
      {"wiped", {"wipe", "-f", "-n", "1"}},
      {"encrypted", {"encrypt", "--wipe", "--passphrase-file", pass}},
      {"archived", {"encrypt", "--wipe", "--archive", "-o", elsewhere.File("out.qma"), "--passphrase-file", pass}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = m_dir.File(c.name);
    fs::create_symlink(target, link);
    std::vector<std::string> args = c.args;
    args.push_back(link);
    const auto run = RunQm(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(link + "...symbolic link deleted; its target " + target + " was not wiped.\n"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(qmtest::ReadFile(target), "not mine");
  }
}
