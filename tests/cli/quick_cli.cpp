// `qm quick` and the Quick Encrypt settings of `qm config`, run as a user
// would run them.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using qmtest::RunQm;

class QuickCli : public qmtest::ProfileTest {
 protected:
  // Before any test runs, the key folder is set to the fixture's keys folder, CREATE ARCHIVE to 0
  // and the Quick NAMING setting to 1. The tests below expect names such as a.txt.qmp and
  // a.txt.qmk under these settings, and they check that out and keys stay empty.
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

  // An ASSERT inside a helper returns only from the helper, so a failed setup command is reported
  // with qm's stderr, but the calling test goes on running.
  void Ok(const std::vector<std::string>& args) {
    const auto result = RunQm(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  qmtest::TempDir m_dir;
  std::string m_a, m_b;
};

// A setting name is matched without regard to case: the value is set as "Quick Item 4" and read
// back as "quick item 4".
TEST_F(QuickCli, DestinationsAreSetAndReadBack) {
  struct Case {
    std::string value;
    std::string stored;
  } cases[] = {
      {m_dir.File("out"), m_dir.File("out") + "/"},  // an existing folder is stored as one
      {m_dir.File("out") + "/", m_dir.File("out") + "/"},
      {m_dir.File("box.qma"), m_dir.File("box.qma")},
  };
  // Every case writes the same item, so each read shows only the value that case stored.
  for (const Case& c : cases) {
    Ok({"config", "set", "--quick", "Quick Item 4", c.value});
    const auto read = RunQm({"config", "get", "--quick", "quick item 4"});
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.out, c.stored + "\n");
  }
  // Item 21, MODE, and NEW KEY set to 256 are each refused as usage errors with exit code 2; item
  // 20 is accepted in a later test.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"config", "get", "--quick", "Quick Item 21"},
           {"config", "get", "--quick", "MODE"},
           {"config", "set", "--quick", "NEW KEY", "256"},
       }) {
    const auto refused = RunQm(args);
    // Index 3 of each argument list is the setting name, which tells a failing case apart from the
    // others.
    EXPECT_EQ(refused.exitCode, 2) << args[3];
  }
}

// With NEW KEY set to 1, one run over two sources writes one sealed file per source into out/ and
// one key file per source into keys/. Each output is then opened with its own key.
TEST_F(QuickCli, EncryptsIntoAFolderWithStoredKeys) {
  Ok({"config", "set", "--quick", "Quick Item 1", m_dir.File("out") + "/"});
  Ok({"config", "set", "--quick", "NEW KEY", "1"});
  const auto result = RunQm({"quick", "--to", "1", m_a, m_b});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* name : {"a.txt", "b.txt"}) {
    const std::string plain = m_dir.File(std::string("plain-") + name);
    // Decrypting with -C plain-a.txt writes the file as plain-a.txt/a.txt, which is why the read
    // below adds the file name.
    const auto decrypted = RunQm({"decrypt", "-C", plain, "-k", m_dir.File("keys/" + std::string(name) + ".qmk"),
                                  m_dir.File("out/" + std::string(name) + ".qmp")});
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
    EXPECT_EQ(qmtest::ReadFile(plain + "/" + name), name == std::string("a.txt") ? "alpha" : "beta");
  }

  // Without --to: beside the first file.
  ASSERT_EQ(RunQm({"quick", m_a}).exitCode, 0);
  // With no --to, the output lands beside the source, as m_dir/a.txt.qmp, and not in out/.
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
  // The first run, with WIPE set to 1, removed the source; the second run needs a fresh a.txt.
  ASSERT_FALSE(fs::exists(m_a));

  m_a = m_dir.Write("a.txt", "second version");
  const auto again = RunQm({"quick", "--to", "1", m_a});
  EXPECT_EQ(again.exitCode, 1) << again.err;
  EXPECT_NE(again.err.find("The file already exists. Overwrite?"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("kept as they were"), std::string::npos) << again.err;
  // The first output is kept byte for byte even though OVERWRITE is 1, because no terminal is
  // there to confirm.
  EXPECT_EQ(qmtest::ReadFile(output), first);
  EXPECT_EQ(qmtest::ReadFile(m_a), "second version");
}

// A wrong passphrase fails with exit 1 and leaves the archive's bytes exactly as they were. The
// right passphrase adds b.txt next to a.txt.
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

// Three failures end with exit 1: a destination folder that is gone, item 5 never set, and a
// source that does not exist. Item 21 is a usage error and ends with exit 2. The empty out and
// keys folders at the end show that none of these runs wrote anything.
TEST_F(QuickCli, NothingDoneEndsWithFailure) {
  Ok({"config", "set", "--quick", "Quick Item 1", m_dir.File("gone") + "/"});
  const auto missing = RunQm({"quick", "--to", "1", m_a});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("names the folder " + m_dir.File("gone") + "/, which does not exist"), std::string::npos)
      << missing.err;

  const auto unset = RunQm({"quick", "--to", "5", m_a});
  EXPECT_EQ(unset.exitCode, 1);
  EXPECT_NE(unset.err.find("Quick Item 5"), std::string::npos) << unset.err;

  // A source that cannot be read.
  Ok({"config", "set", "--quick", "Quick Item 3", m_dir.File("out") + "/"});
  const auto unreadable = RunQm({"quick", "--to", "3", m_dir.File("nothing.txt")});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_NE(unreadable.err.find(m_dir.File("nothing.txt")), std::string::npos) << unreadable.err;

  EXPECT_EQ(RunQm({"quick", "--to", "21", m_a}).exitCode, 2);
  EXPECT_TRUE(fs::is_empty(m_dir.File("out")));
  EXPECT_TRUE(fs::is_empty(m_dir.File("keys")));
}

}  // namespace

namespace {

// A terminal cannot show Preferences: a missing setting is named with the
// command that sets it, never asked about, and nothing is encrypted.
TEST_F(QuickCli, AMissingSettingIsNamedWithTheCommandThatSetsIt) {
  // setUp holds commands run before the case. An empty `to` means the run has no --to.
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> setUp;
    std::string to;
    std::vector<std::string> said;  // each in stderr
  } cases[] = {
      {"no key folder", {{"config", "set", "KEY FOLDER", ""}}, "", {"(the KEY FOLDER setting)", "qm config set \"KEY FOLDER\""}},
      {"a key folder that is gone",
       {{"config", "set", "KEY FOLDER", m_dir.File("gone-keys")}},
       "",
       {m_dir.File("gone-keys") + " (the KEY FOLDER setting), does not exist", "mkdir -p '" + m_dir.File("gone-keys")}},
      {"a destination folder that is gone",
       {{"config", "set", "--quick", "Quick Item 2", m_dir.File("gone") + "/"}},
       "2",
       {"qm config set --quick \"Quick Item 2\" DIR/"}},
      {"the twentieth destination, an archive that is gone",
       {{"config", "set", "--quick", "Quick Item 20", m_dir.File("gone.qma")}},
       "20",
       {"names the archive " + m_dir.File("gone.qma"), "qm archive add '" + m_dir.File("gone.qma") + "' FILE"}},
      {"a destination never set", {}, "7", {"\"Quick Item 7\" is not set; set it with: qm config set --quick \"Quick Item 7\""}},
  };
  // Every case runs against one profile, so settings carry over between cases. Resetting KEY
  // FOLDER after each run leaves each case with only the missing setting it makes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& args : c.setUp) Ok(args);
    std::vector<std::string> args = {"quick", m_a};
    if (!c.to.empty()) args = {"quick", "--to", c.to, m_a};
    const auto run = RunQm(args);
    EXPECT_EQ(run.exitCode, 1);
    // A refusal prints nothing on stdout; everything it says goes to stderr.
    EXPECT_EQ(run.out, "");
    for (const std::string& said : c.said) EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Would you like"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Do you want"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Quillmark"), std::string::npos) << run.err;
    Ok({"config", "set", "KEY FOLDER", m_dir.File("keys")});
  }
  // No key file was written and no output was made beside the source, so no case encrypted
  // anything.
  EXPECT_TRUE(fs::is_empty(m_dir.File("keys")));
  EXPECT_FALSE(fs::exists(m_a + ".qmp"));
}

// A run names what it made: the outputs and the key files, as lines or JSON.
TEST_F(QuickCli, ARunNamesItsOutputsAndKeyFiles) {
  // Only NEW KEY from setup is not set here, yet a key file is still written and named.
  Ok({"config", "set", "--quick", "Quick Item 1", m_dir.File("out") + "/"});
  const auto plain = RunQm({"quick", "--to", "1", m_a});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const std::string output = m_dir.File("out/a.txt.qmp"), key = m_dir.File("keys/a.txt.qmk");
  // The plain form is exactly two lines, each a label followed by a full path.
  EXPECT_EQ(plain.out, "encrypted: " + output + "\nkey file: " + key + "\n");
  EXPECT_TRUE(fs::exists(output));
  EXPECT_TRUE(fs::exists(key));

  const auto json = RunQm({"quick", "--to", "1", "--json", m_b});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["outputs"], nlohmann::json::array({m_dir.File("out/b.txt.qmp")}));
  EXPECT_EQ(document["key_files"], nlohmann::json::array({m_dir.File("keys/b.txt.qmk")}));
  // added_to is null because the destination is a folder, not an archive. session_key is false
  // because no --session was given.
  EXPECT_TRUE(document["added_to"].is_null());
  EXPECT_EQ(document["session_key"], false);
}

}  // namespace
