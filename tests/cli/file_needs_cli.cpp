// What a file needs, said before any secret is asked: a file that is not
// encrypted, and a secret of the wrong kind, are refused by name; a
// public-key archive opens in one step for the holder of its key in every
// command that reads archives, and names the key it needs to anyone else.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qm_runner.h"
#include "support/test_env.h"

using qmtest::RunQm;

namespace {

class FileNeedsCli : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass", "a passphrase\n");
    m_key = m_dir.File("k.qmk");
    ASSERT_EQ(RunQm({"key", "generate", m_key}).exitCode, 0);
    const std::string source = m_dir.Write("src/note.txt", "some words to keep\n");
    ASSERT_EQ(RunQm({"encrypt", source, "-o", m_dir.File("pass.qmp"), "--passphrase-file", m_pass}).exitCode, 0);
    ASSERT_EQ(RunQm({"encrypt", source, "-o", m_dir.File("key.qmp"), "-k", m_key}).exitCode, 0);
    ASSERT_EQ(RunQm({"archive", "add", m_dir.File("key.qma"), source, "-k", m_key}).exitCode, 0);
    m_dir.Write("plain.txt", "a plain text file, long enough to hold a header's worth of bytes\n");
  }

  qmtest::TempDir m_dir;
  std::string m_pass, m_key;
};

TEST_F(FileNeedsCli, EachFileKindMeetsEachKindOfSecret) {
  const std::string pass = m_pass, key = m_key;
  const struct {
    std::vector<std::string> args;  // the file's name in the folder first
    int exit;
    std::string error;  // the error line, empty when it succeeds
  } cases[] = {
      {{"decrypt", "plain.txt", "--passphrase-file", pass}, 1, "plain.txt is not an encrypted file."},
      {{"decrypt", "plain.txt", "-k", key}, 1, "plain.txt is not an encrypted file."},
      {{"decrypt", "pass.qmp", "-k", key}, 1, "pass.qmp was encrypted with a passphrase, not with a key file."},
      {{"decrypt", "key.qmp", "--passphrase-file", pass}, 1, "key.qmp was encrypted with a key file, not with a passphrase."},
      {{"decrypt", "pass.qmp", "--passphrase-file", pass}, 0, ""},
      {{"decrypt", "key.qmp", "-k", key}, 0, ""},
      {{"verify", "plain.txt", "-k", key}, 1, "plain.txt is not an encrypted file."},
      {{"verify", "key.qmp", "--passphrase-file", pass}, 1, "key.qmp was encrypted with a key file, not with a passphrase."},
      {{"archive", "list", "plain.txt", "--passphrase-file", pass}, 1, "plain.txt is not an encrypted file."},
      {{"archive", "list", "key.qma", "--passphrase-file", pass}, 1, "key.qma was encrypted with a key file, not with a passphrase."},
      // No terminal and no option: the archive commands ask for a passphrase, which would not fit.
      {{"archive", "list", "key.qma"}, 1, "key.qma was encrypted with a key file: give it with -k"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    const size_t file = args[0] == "archive" ? 2 : 1;
    args[file] = m_dir.File(args[file]);
    if (args[0] == "decrypt") args.insert(args.end(), {"-C", m_dir.File("out-" + c.args[1])});
    const auto run = RunQm(args);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    EXPECT_EQ(run.exitCode, c.exit) << shown << "\n" << run.err;
    if (c.error.empty()) continue;
    EXPECT_NE(run.err.find("qm: error: " + m_dir.File(c.error.substr(0, c.error.find(' '))) + c.error.substr(c.error.find(' '))),
              std::string::npos)
        << shown << "\n" << run.err;
  }
}

// Ann sends Fred a public-key archive; Fred (this test's profile) holds the
// private key and opens it with every reading command; Ann, who has only
// Fred's public key, is told whose key it needs.
class PKArchiveForFred : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass", "fred's password\n");
    ASSERT_EQ(RunQm({"keypair", "generate", "--name", "Fred", "--email", "fred@example.org", "--passphrase-file",
                     m_pass}).exitCode, 0);
    const auto exported = RunQm({"keyring", "export", "fred@example.org"}, "/dev/null", m_dir.File("fred.asc"));
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    ASSERT_EQ(AsAnn({"keyring", "import", m_dir.File("fred.asc")}).exitCode, 0);
    m_dir.Write("w/one.txt", "for fred only\n");
    const auto made = AsAnn({"pk-archive", "create", "--to", "fred@example.org", m_dir.File("w/one.txt")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    m_archive = m_dir.File("w/one.txt.qma");
  }

  // Runs qm in Ann's profile.
  qmtest::QmResult AsAnn(const std::vector<std::string>& args) {
    const std::string home = getenv("HOME"), config = getenv("XDG_CONFIG_HOME");
    setenv("HOME", m_ann.Str().c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_ann.File(".config").c_str(), 1);
    const auto run = RunQm(args);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    return run;
  }

  qmtest::TempDir m_dir, m_ann;
  std::string m_pass, m_archive;
};

TEST_F(PKArchiveForFred, TheHolderOfTheKeyOpensItInOneStep) {
  const auto listed = RunQm({"archive", "list", m_archive, "--passphrase-file", m_pass});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("one.txt"), std::string::npos) << listed.out;

  const auto verified = RunQm({"verify", m_archive, "--passphrase-file", m_pass});
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  EXPECT_NE(verified.out.find("1 entries checked, all good"), std::string::npos) << verified.out;

  const std::string out = m_dir.File("out");
  const auto extracted = RunQm({"archive", "extract", m_archive, "-C", out, "--passphrase-file", m_pass});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(qmtest::ReadFile(out + "/one.txt"), "for fred only\n");

  const auto decrypted = RunQm({"decrypt", m_archive, "-C", m_dir.File("dec"), "--passphrase-file", m_pass});
  ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("dec/one.txt")), "for fred only\n");

  // Nothing but the entries was written: no key file, no plain archive, no copy left behind.
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.File("w")))
    EXPECT_TRUE(entry.path().filename() == "one.txt" || entry.path().filename() == "one.txt.qma") << entry.path();

  const auto wrong = RunQm({"archive", "list", m_archive, "-k", m_dir.File("pass")});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("it opens with your private key's password, not with a key file."), std::string::npos)
      << wrong.err;
  const auto changed = RunQm({"archive", "remove", m_archive, "one.txt", "--passphrase-file", m_pass});
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.err.find("is a public-key archive: it can be listed, tested and extracted, not changed"),
            std::string::npos)
      << changed.err;
}

TEST_F(PKArchiveForFred, OthersAreToldWhoseKeyItNeeds) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"archive", "list", m_archive}, {"verify", m_archive}, {"decrypt", m_archive}}) {
    const auto run = AsAnn(args);
    EXPECT_EQ(run.exitCode, 1) << args[0];
    EXPECT_NE(run.err.find(m_archive + " is a public-key archive for Fred <fred@example.org> (key {"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("): your private key ring holds no key for it."), std::string::npos) << run.err;
  }
}

}  // namespace
