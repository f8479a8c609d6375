// What `qm` says when a command line or a file is not what it expected:
// plain words, the nearest command, and a hint after the library's message.
#include <filesystem>
#include <string>
#include <vector>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

class MessagesCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass.txt", "a passphrase\n");
  }

  std::vector<std::string> WithPass(std::vector<std::string> args) const {
    args.push_back("--passphrase-file");
    args.push_back(m_pass);
    return args;
  }

  qmtest::TempDir m_dir;
  std::string m_pass;
};

TEST_F(MessagesCliTest, AnUnknownCommandSuggestsTheNearestOne) {
  const struct {
    std::vector<std::string> args;
    const char* hint;
  } cases[] = {
      {{"encrpt", "x"}, "qm: hint: did you mean 'qm encrypt'?"},
      {{"archive", "lst", "x"}, "qm: hint: did you mean 'qm archive list'?"},
      {{"keyring", "delet"}, "qm: hint: did you mean 'qm keyring delete'?"},
      {{"frobnicate"}, "qm: hint: run 'qm --help' for its commands"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto run = qmtest::RunQm(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is not a command of"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
  }
}

TEST_F(MessagesCliTest, HelpAndParseErrorsUseNoParserCodes) {
  const std::vector<std::vector<std::string>> helps = {
      {"wipe", "--help"}, {"encrypt", "--help"}, {"archive", "extract", "--help"}, {"keyring", "delete", "--help"}};
  for (const auto& args : helps) {
    SCOPED_TRACE(args.front());
    const auto run = qmtest::RunQm(args);
    EXPECT_EQ(run.exitCode, 0);
    for (const char* code : {"{false}", "UINT", ":INT", "[1 - 99]", "REQUIRED", "Excludes:", "TEXT ..."})
      EXPECT_EQ(run.out.find(code), std::string::npos) << code << " in\n" << run.out;
  }
  const auto none = qmtest::RunQm({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.err.find("A subcommand"), std::string::npos) << none.err;
  const auto twice = qmtest::RunQm({"keyring", "export", "a", "-o", "x", "-o", "y"});
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_EQ(twice.err.find("At Most"), std::string::npos) << twice.err;
}

TEST_F(MessagesCliTest, AFileOfTheOtherArchiveKindGetsAHint) {
  const std::string archive = m_dir.File("t.qma");
  ASSERT_EQ(qmtest::RunQm(WithPass({"archive", "add", archive, m_dir.Write("a.txt", "alpha")})).exitCode, 0);
  const auto run = qmtest::RunQm(WithPass({"pk-archive", "decrypt", archive}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("qm: error: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("qm: hint: " + archive + " is opened with a passphrase"), std::string::npos) << run.err;
}

// Where the library's own words leave out what the user needs (the entry's
// name, what is wrong with a key file, why a file could not be made), `qm`
// keeps them and adds it.
TEST_F(MessagesCliTest, LibraryMessagesAreCompletedByAHintOrTheSystemsCause) {
  const std::string archive = m_dir.File("t.qma"), file = m_dir.Write("a.txt", "alpha");
  ASSERT_EQ(qmtest::RunQm(WithPass({"archive", "add", archive, file})).exitCode, 0);
  ASSERT_EQ(qmtest::RunQm(WithPass({"encrypt", file, "--algorithm", "aes"})).exitCode, 0);
  const std::string shortKey = m_dir.Write("short.qmk", "seven b");
  const std::string blowfish = m_dir.File("bf.qmk");
  ASSERT_EQ(qmtest::RunQm({"key", "generate", "--algorithm", "blowfish", blowfish}).exitCode, 0);
  const std::string notAFolder = m_dir.Write("plain", "x");
  const std::string occupied = m_dir.File("occupied");
  std::filesystem::create_directories(occupied + "/a.txt");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* error;
    std::string said;
  } cases[] = {
      {"replace of a missing entry", WithPass({"archive", "replace", archive, "none.txt", file}),
       "DELETE:Cannot find file in archive", "qm: hint: " + archive + " holds no entry named none.txt"},
      {"open of a missing entry", WithPass({"archive", "open", archive, "none.txt"}),
       "OPEN:Cannot find file in archive", "qm: hint: " + archive + " holds no entry named none.txt"},
      {"encrypting with a key file of no cipher", {"encrypt", file, "-o", m_dir.File("x.qmp"), "--algorithm", "aes", "-k", shortKey},
       "maximal key length", "qm: hint: " + shortKey + " is 7 bytes, the length of no cipher's key file; "
       "encrypting with aes takes one of 64 bytes"},
      {"decrypting with another cipher's key file", {"decrypt", file + ".qmp", "-o", m_dir.File("y"), "-k", blowfish},
       "maximal key length", "qm: hint: " + blowfish + " is 96 bytes, a key file for blowfish;"},
      {"an output below a plain file", WithPass({"encrypt", file, "-o", notAFolder + "/a.qmp"}),
       "", notAFolder + "/a.qmp: Not a directory"},
      {"a batch's file that cannot be made", WithPass({"decrypt", file + ".qmp", "-C", occupied, "--force"}),
       "Cannot create or access", occupied + "/a.txt: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = qmtest::RunQm(c.args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
}

// A name is outside input: on a terminal it must not clear the screen or
// print a line of its own that looks like another entry.
TEST_F(MessagesCliTest, ArchivedNamesShowNoControlCharactersOnATerminal) {
  const std::string name = "evil\x1b[2J\n           9            9  2001-01-01T00:00:00Z  fake.txt";
  const std::string archive = m_dir.File("t.qma");
  ASSERT_EQ(qmtest::RunQm(WithPass({"archive", "add", archive, m_dir.Write(name, "x")})).exitCode, 0);
  const auto onTerminal = qmtest::RunQmOnTerminal(WithPass({"archive", "list", archive}), "");
  ASSERT_EQ(onTerminal.exitCode, 0) << onTerminal.out;
  // The progress bar's own line clearing is the only escape sequence left.
  EXPECT_EQ(onTerminal.out.find("\x1b[2J"), std::string::npos) << onTerminal.out;
  EXPECT_EQ(onTerminal.out.find("\n           9"), std::string::npos) << onTerminal.out;
  EXPECT_NE(onTerminal.out.find("evil?[2J?"), std::string::npos) << onTerminal.out;
  // A script reading a pipe gets the name as stored.
  const auto piped = qmtest::RunQm(WithPass({"archive", "list", archive}));
  EXPECT_NE(piped.out.find(name), std::string::npos) << piped.out;
}

}  // namespace
