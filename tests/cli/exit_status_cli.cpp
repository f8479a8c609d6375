// `qm` exits 0 only when everything asked for was done: each of these runs
// leaves something undone and must say so with status 1.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qm_runner.h"
#include "support/file_size_limit.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Every test starts with a passphrase file, one plain file docs/a.txt and the archive t.qma made
// from it. All of them live in m_dir, a temporary folder apart from the profile.
class ExitStatusCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass.txt", "a passphrase\n");
    m_file = m_dir.Write("docs/a.txt", "alpha");
    m_archive = m_dir.File("t.qma");
    // An ASSERT failing in SetUp keeps the test body from running on a setup that is not complete.
    const auto added = Qm({"archive", "add", m_archive, m_file});
    ASSERT_EQ(added.exitCode, 0) << added.err;
  }

  // Adds --passphrase-file after the given arguments, so qm never prompts. args is taken by value,
  // so the caller's list is left as it was.
  qmtest::QmResult Qm(std::vector<std::string> args) {
    args.push_back("--passphrase-file");
    args.push_back(m_pass);
    return qmtest::RunQm(args);
  }

  qmtest::TempDir m_dir;
  std::string m_pass, m_file, m_archive;
};

TEST_F(ExitStatusCliTest, ARunThatLeavesSomethingUndoneExitsOne) {
  // The empty folder and the link to docs are only used by the wipe cases below.
  fs::create_directory(m_dir.File("empty"));
  fs::create_directory_symlink(m_dir.File("docs"), m_dir.File("docs-link"));
  // Each case either passes the passphrase or runs qm bare. `said` is a fragment that must appear
  // somewhere in stderr.
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool withPassphrase;
    const char* said;  // in what stderr says
  } cases[] = {
      {"decrypt given an archive", {"decrypt", m_archive}, true, "qm archive extract"},
      {"wipe of a pattern matching only a folder", {"wipe", "-f", m_dir.File("emp*")}, false,
       "is a folder; nothing was wiped"},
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
  // a.txt still holds "alpha" after every case, so even the wipe through docs-link removed nothing
  // from the folder it points to.
  EXPECT_EQ(qmtest::ReadFile(m_file), "alpha") << "nothing was wiped";
}

TEST_F(ExitStatusCliTest, ABatchThatStopsAtABadFileNamesTheFilesLeft) {
  // Three files are encrypted in one run. Then b's encrypted file is cut short by 3 bytes, so
  // decrypting it fails.
  const std::string b = m_dir.Write("docs/b.txt", "beta"), c = m_dir.Write("docs/c.txt", "gamma");
  ASSERT_EQ(Qm({"encrypt", m_file, b, c}).exitCode, 0);
  const std::string damaged = qmtest::ReadFile(b + ".qmp");
  m_dir.Write("docs/b.txt.qmp", damaged.substr(0, damaged.size() - 3));
  // The run decrypts a, then b, then c. a succeeds, b fails and the batch stops, so c is named as
  // not processed and out/c.txt is never made.
  const auto run = Qm({"decrypt", m_file + ".qmp", b + ".qmp", c + ".qmp", "-C", m_dir.File("out")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("qm: hint: stopped at " + b + ".qmp; not processed: " + c + ".qmp"), std::string::npos)
      << run.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/a.txt")), "alpha");
  EXPECT_FALSE(fs::exists(m_dir.File("out/c.txt")));
}

// A write that fails part way (a full disk; here a file size limit) leaves
// no truncated file under the output's name, and the message says so.
TEST_F(ExitStatusCliTest, AFailedWriteLeavesNoIncompleteOutput) {
  // Bytes that do not compress, so the output outgrows the limit.
  std::mt19937 random(7);
  // The fixed seed 7 gives the same 600000 bytes on every run.
  std::string bytes(600000, '\0');
  for (char& byte : bytes) byte = char(random());
  const std::string big = m_dir.Write("big/data.bin", bytes);
  // Both inputs are made without any limit; the limit is only set around each run that is meant to
  // fail.
  ASSERT_EQ(Qm({"encrypt", big, "-o", m_dir.File("data.qmp")}).exitCode, 0);
  ASSERT_EQ(Qm({"archive", "add", m_dir.File("big.qma"), big}).exitCode, 0);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"decrypt", {"decrypt", m_dir.File("data.qmp"), "-C", m_dir.File("out1")}, m_dir.File("out1/data.bin")},
      {"archive extract", {"archive", "extract", m_dir.File("big.qma"), "-C", m_dir.File("out2")},
       m_dir.File("out2/data.bin")},
      {"archive extract-remove", {"archive", "extract-remove", m_dir.File("big.qma"), "data.bin", "-C", m_dir.File("out3")},
       m_dir.File("out3/data.bin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::QmResult run;
    {
      // The limit object lives only in this block, so it covers the qm run and not the checks
      // after it. The 600000-byte output cannot fit under 100000.
      qmtest::FileSizeLimit limit(100000);
      run = Qm(c.args);
    }
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("File too large. The incomplete output was removed."), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(c.output)) << "a truncated file took the output's name";
    // Only folders may remain under the output's parent, so no partial or temporary file is left
    // anywhere there.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(c.output).parent_path()))
      EXPECT_TRUE(entry.is_directory()) << "left behind: " << entry.path();
  }
  // For extract-remove, the entry stays in the archive because its file was never written.
  const auto listed = Qm({"archive", "list", m_dir.File("big.qma")});
  EXPECT_NE(listed.out.find("data.bin"), std::string::npos) << "an entry whose file was not written stays";
}

// A name one byte short of the file system's limit gets the extension and
// no longer fits: the file fails, named, instead of being passed over.
TEST_F(ExitStatusCliTest, AnEncryptedNameTheFileSystemCannotHoldFails) {
  // Adding ".qmp" to a name of 254 or 255 bytes gives 258 or 259 bytes, which the file system will
  // not take as one name.
  for (const size_t length : {254u, 255u}) {
    SCOPED_TRACE(length);
    const std::string source = m_dir.Write("long/" + std::string(length, 'n'), "long name");
    const auto run = Qm({"encrypt", source});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("qm: error: The name of the encrypted file\n" + source + ".qmp\nis longer than the file "
                           "system allows. The file was not encrypted."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("rename"), std::string::npos) << "no question it cannot act on: " << run.err;
    std::vector<std::string> names;
    // Only the source is left in the folder, so no output was made under any name.
    for (const auto& entry : fs::directory_iterator(m_dir.File("long"))) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{std::string(length, 'n')});
    // The source is removed so the next length starts in an empty folder.
    fs::remove(source);
  }
  // A long path whose names all fit is no reason to stop.
  const std::string deep = m_dir.Write(std::string(200, 'f') + "/" + std::string(100, 'g') + ".txt", "deep");
  const auto run = Qm({"encrypt", deep});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(deep + ".qmp"));
}

// A signal that comes once the work is done cancels nothing: `archive open`
// is signalled by the program it started, after the copy was written.
TEST_F(ExitStatusCliTest, ASignalAfterTheWorkEndedLeavesItsStatus) {
  // This xdg-open comes first on PATH. It sends SIGTERM to its parent, qm, and exits 0.
  const std::string bin = m_dir.Write("bin/xdg-open", "#!/bin/sh\nkill -TERM $PPID\nexit 0\n");
  fs::permissions(bin, fs::perms::owner_all);
  // PATH is saved and restored right after the run, because setenv changes this test process and
  // later runs inherit it.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (m_dir.File("bin") + ":" + oldPath).c_str(), 1);
  const auto run = Qm({"archive", "open", m_archive, "a.txt"});
  ::setenv("PATH", oldPath.c_str(), 1);
  // The signal came after the copy was written, so qm exits 0, not with the status it gives for
  // SIGTERM.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("qm: the decrypted copy is "), std::string::npos) << run.err;
}

TEST_F(ExitStatusCliTest, HelpNamesTheStatusesAndVersionAnswers) {
  const auto help = qmtest::RunQm({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Each status must appear in the help; the padding keeps a match on the number as a whole,
  // except for 143, which is searched for bare.
  for (const char* status : {"  0 ", "  1 ", "  2 ", "  130 ", "143"})
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  const auto version = qmtest::RunQm({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind(..., 0) returns 0 only if the output starts with "qm ".
  EXPECT_EQ(version.out.rfind("qm ", 0), 0u) << version.out;
}

}  // namespace
