// What a first run of qm shows: a listing with a header and no bar, a
// refusal before any announcement, every line of its own under one prefix,
// and the help that says how a file's output is named.
#include <filesystem>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

class PlainOutputCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass.txt", "plain output passphrase\n");
    m_archive = m_dir.File("p.qma");
    const auto added =
        qmtest::RunQm({"archive", "add", m_archive, m_dir.Write("docs/a.txt", "alpha"), "--passphrase-file", m_pass});
    ASSERT_EQ(added.exitCode, 0) << added.err;
  }

  qmtest::TempDir m_dir;
  std::string m_pass, m_archive;
};

TEST_F(PlainOutputCliTest, WhatQmPrintsIsPlainAndInOrder) {
  const std::string header = "        Size       Packed  Modified (UTC)        Name\n";
  const std::string empty = m_dir.Write("empty", "");
  const std::string doomed = m_dir.Write("doomed.txt", "x");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool terminal;        // stdout and stderr on a terminal (then all in `out`)
    int exitCode;
    bool inErr;           // where `starts`, `holds` and `lacks` are looked for
    std::string starts;   // what the stream begins with
    std::string holds;
    std::string lacks;
  } cases[] = {
      {"list has a header", {"archive", "list", m_archive, "--passphrase-file", m_pass}, false, 0, false, header,
       "  a.txt\n", ""},
      {"list as JSON has none", {"archive", "list", m_archive, "--json", "--passphrase-file", m_pass}, false, 0, false,
       "[", "\"a.txt\"", "Size"},
      {"list draws no bar on a terminal", {"archive", "list", m_archive, "--passphrase-file", m_pass}, true, 0, false,
       "", "Size       Packed  Modified (UTC)        Name", "%"},
      {"an empty key-pair passphrase is refused first",
       {"keypair", "generate", "--name", "E", "--email", "e@example.org", "--passphrase-file", empty}, false, 1, true,
       "qm: error: Enter password.\n", "", "Generating"},
      {"a question qm cannot ask is one of its own lines", {"wipe", doomed}, false, 1, true,
       "qm: Are you sure you want to wipe 1 file(s)?", "qm: error: nothing was wiped", "Quillmark"},
      {"a main setting given as a Quick Encrypt one", {"config", "set", "--quick", "KEY FOLDER", m_dir.Str()}, false, 2,
       true, "qm: error: KEY FOLDER is a main setting", "leave out --quick", ""},
      {"the help says how an encrypted file is named", {"--help"}, false, 0, false, "",
       "'qm encrypt one.txt' writes one.txt.qmp", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = c.terminal ? qmtest::RunQmOnTerminal(c.args, "") : qmtest::RunQm(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string& stream = c.inErr ? run.err : run.out;
    EXPECT_EQ(stream.rfind(c.starts, 0), 0u) << stream;
    EXPECT_NE(stream.find(c.holds), std::string::npos) << stream;
    if (!c.lacks.empty()) {
      EXPECT_EQ(stream.find(c.lacks), std::string::npos) << stream;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(doomed));

  // The manual says it too, beside the desktop dialog's name for the same file.
  const std::string man = qmtest::ReadFile(QM_SOURCE_DIR "/data/man/qm.1");
  EXPECT_NE(man.find(".B qm encrypt one.txt\nwrites\n.IR one.txt.qmp ,"), std::string::npos);
  EXPECT_NE(man.find(".IR one.qmp"), std::string::npos);
}

}  // namespace
