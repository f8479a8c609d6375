// `qm` exits 0 only when everything asked for was done: each of these runs
// leaves something undone and must say so with status 1.
#include <filesystem>
#include <string>
#include <vector>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class ExitStatusCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass.txt", "a passphrase\n");
    m_file = m_dir.Write("docs/a.txt", "alpha");
    m_archive = m_dir.File("t.qma");
    const auto added = Qm({"archive", "add", m_archive, m_file});
    ASSERT_EQ(added.exitCode, 0) << added.err;
  }

  qmtest::QmResult Qm(std::vector<std::string> args) {
    args.push_back("--passphrase-file");
    args.push_back(m_pass);
    return qmtest::RunQm(args);
  }

  qmtest::TempDir m_dir;
  std::string m_pass, m_file, m_archive;
};

TEST_F(ExitStatusCliTest, ARunThatLeavesSomethingUndoneExitsOne) {
  fs::create_directory(m_dir.File("empty"));
  fs::create_directory_symlink(m_dir.File("docs"), m_dir.File("docs-link"));
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool withPassphrase;
    const char* said;  // in what stderr says
  } cases[] = {
      {"decrypt given an archive", {"decrypt", m_archive}, true, "qm archive extract"},
      {"wipe of a pattern matching only a folder", {"wipe", "-f", m_dir.File("emp*")}, false,
       "a pattern never enters folders"},
      {"wipe of a pattern matching nothing", {"wipe", "-f", m_dir.File("empty") + "/*.txt"}, false, "no file matches"},
      {"wipe of a folder's contents through a link", {"wipe", "-f", m_dir.File("docs-link") + "/"}, false, "nothing was wiped"},
      {"import of a file holding no key", {"keyring", "import", m_dir.Write("none.asc", "no key here\n")}, false,
       "holds no armored public key"},
      {"archive add of a missing file", {"archive", "add", m_archive, m_dir.File("missing.txt")}, true, "missing.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = c.withPassphrase ? Qm(c.args) : qmtest::RunQm(c.args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  EXPECT_EQ(qmtest::ReadFile(m_file), "alpha") << "nothing was wiped";
}

TEST_F(ExitStatusCliTest, ABatchThatStopsAtABadFileNamesTheFilesLeft) {
  const std::string b = m_dir.Write("docs/b.txt", "beta"), c = m_dir.Write("docs/c.txt", "gamma");
  ASSERT_EQ(Qm({"encrypt", m_file, b, c}).exitCode, 0);
  const std::string damaged = qmtest::ReadFile(b + ".qmp");
  m_dir.Write("docs/b.txt.qmp", damaged.substr(0, damaged.size() - 3));
  const auto run = Qm({"decrypt", m_file + ".qmp", b + ".qmp", c + ".qmp", "-C", m_dir.File("out")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("qm: hint: stopped at " + b + ".qmp; not processed: " + c + ".qmp"), std::string::npos)
      << run.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/a.txt")), "alpha");
  EXPECT_FALSE(fs::exists(m_dir.File("out/c.txt")));
}

TEST_F(ExitStatusCliTest, HelpNamesTheStatusesAndVersionAnswers) {
  const auto help = qmtest::RunQm({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* status : {"  0 ", "  1 ", "  2 ", "  130 ", "143"})
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  const auto version = qmtest::RunQm({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("qm ", 0), 0u) << version.out;
}

}  // namespace
