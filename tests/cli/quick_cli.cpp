// `qm quick` and the Quick Encrypt settings of `qm config`, run as a user
// would run them.
#include <filesystem>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using qmtest::RunQm;

class QuickCli : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    fs::create_directories(m_dir.File("out"));
    fs::create_directories(m_dir.File("keys"));
    m_a = m_dir.Write("a.txt", "alpha");
    m_b = m_dir.Write("b.txt", "beta");
    Ok({"config", "set", "KEY FOLDER", m_dir.File("keys")});
    Ok({"config", "set", "CREATE ARCHIVE", "0"});
    Ok({"config", "set", "--quick", "NAMING", "1"});
  }

  void Ok(const std::vector<std::string>& args) {
    const auto result = RunQm(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  qmtest::TempDir m_dir;
  std::string m_a, m_b;
};

TEST_F(QuickCli, DestinationsAreSetAndReadBack) {
  struct Case {
    std::string value;
    std::string stored;
  } cases[] = {
      {m_dir.File("out"), m_dir.File("out") + "/"},  // an existing folder is stored as one
      {m_dir.File("out") + "/", m_dir.File("out") + "/"},
      {m_dir.File("box.qma"), m_dir.File("box.qma")},
  };
  for (const Case& c : cases) {
    Ok({"config", "set", "--quick", "Quick Item 4", c.value});
    const auto read = RunQm({"config", "get", "--quick", "quick item 4"});
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.out, c.stored + "\n");
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"config", "get", "--quick", "Quick Item 21"},
           {"config", "get", "--quick", "MODE"},
           {"config", "set", "--quick", "NEW KEY", "256"},
       }) {
    const auto refused = RunQm(args);
    EXPECT_EQ(refused.exitCode, 2) << args[3];
  }
}

TEST_F(QuickCli, EncryptsIntoAFolderWithStoredKeys) {
  Ok({"config", "set", "--quick", "Quick Item 1", m_dir.File("out") + "/"});
  Ok({"config", "set", "--quick", "NEW KEY", "1"});
  const auto result = RunQm({"quick", "--to", "1", m_a, m_b});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* name : {"a.txt", "b.txt"}) {
    const std::string plain = m_dir.File(std::string("plain-") + name);
    const auto decrypted = RunQm({"decrypt", "-C", plain, "-k", m_dir.File("keys/" + std::string(name) + ".qmk"),
                                  m_dir.File("out/" + std::string(name) + ".qmp")});
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
    EXPECT_EQ(qmtest::ReadFile(plain + "/" + name), name == std::string("a.txt") ? "alpha" : "beta");
  }

  // Without --to: beside the first file.
  ASSERT_EQ(RunQm({"quick", m_a}).exitCode, 0);
  EXPECT_TRUE(fs::exists(m_dir.File("a.txt.qmp")));
}

// A second run onto the first run's output, with nobody at a terminal to
// answer: the file is skipped whatever "OVERWRITE" says, the run says so and
// fails, and "WIPE" leaves the second version alone.
TEST_F(QuickCli, AnExistingOutputIsKeptWithoutATerminal) {
  Ok({"config", "set", "--quick", "Quick Item 1", m_dir.File("out") + "/"});
  Ok({"config", "set", "--quick", "NEW KEY", "1"});
  Ok({"config", "set", "OVERWRITE", "1"});
  Ok({"config", "set", "WIPE", "1"});
  Ok({"quick", "--to", "1", m_a});
  const std::string output = m_dir.File("out/a.txt.qmp");
  const std::string first = qmtest::ReadFile(output);
  ASSERT_FALSE(fs::exists(m_a));

  m_a = m_dir.Write("a.txt", "second version");
  const auto again = RunQm({"quick", "--to", "1", m_a});
  EXPECT_EQ(again.exitCode, 1) << again.err;
  EXPECT_NE(again.err.find("The file already exists. Overwrite?"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("kept as they were"), std::string::npos) << again.err;
  EXPECT_EQ(qmtest::ReadFile(output), first);
  EXPECT_EQ(qmtest::ReadFile(m_a), "second version");
}

TEST_F(QuickCli, ArchiveDestinationChecksTheGivenPassphrase) {
  const std::string right = m_dir.Write("right", "archive passphrase\n");
  const std::string wrong = m_dir.Write("wrong", "not it\n");
  const std::string archive = m_dir.File("box.qma");
  Ok({"encrypt", "--archive", "-o", archive, "--passphrase-file", right, m_a});
  Ok({"config", "set", "--quick", "Quick Item 2", archive});

  const std::string before = qmtest::ReadFile(archive);
  const auto refused = RunQm({"quick", "--to", "2", "--passphrase-file", wrong, m_b});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(qmtest::ReadFile(archive), before);

  Ok({"quick", "--to", "2", "--passphrase-file", right, m_b});
  const auto listed = RunQm({"archive", "list", archive, "--passphrase-file", right});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("a.txt"), std::string::npos);
  EXPECT_NE(listed.out.find("b.txt"), std::string::npos);
}

TEST_F(QuickCli, NothingDoneEndsWithFailure) {
  Ok({"config", "set", "--quick", "Quick Item 1", m_dir.File("gone") + "/"});
  const auto missing = RunQm({"quick", "--to", "1", m_a});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("Target folder not found:\n" + m_dir.File("gone") + "/"), std::string::npos)
      << missing.err;

  const auto unset = RunQm({"quick", "--to", "5", m_a});
  EXPECT_EQ(unset.exitCode, 1);
  EXPECT_NE(unset.err.find("Quick Item 5"), std::string::npos) << unset.err;

  // A source that cannot be read.
  Ok({"config", "set", "--quick", "Quick Item 3", m_dir.File("out") + "/"});
  const auto unreadable = RunQm({"quick", "--to", "3", m_dir.File("nothing.txt")});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_NE(unreadable.err.find(m_dir.File("nothing.txt")), std::string::npos) << unreadable.err;

  EXPECT_EQ(RunQm({"quick", "--to", "17", m_a}).exitCode, 2);
  EXPECT_TRUE(fs::is_empty(m_dir.File("out")));
  EXPECT_TRUE(fs::is_empty(m_dir.File("keys")));
}

}  // namespace
