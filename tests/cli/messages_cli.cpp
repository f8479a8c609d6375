// What `qm` says when a command line or a file is not what it expected:
// plain words, the nearest command, and a hint after the library's message.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file.h"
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
  const std::string blowfish = m_dir.File("bf.qmk"), aes = m_dir.File("aes.qmk");
  ASSERT_EQ(qmtest::RunQm({"key", "generate", "--algorithm", "blowfish", blowfish}).exitCode, 0);
  ASSERT_EQ(qmtest::RunQm({"key", "generate", "--algorithm", "aes", aes}).exitCode, 0);
  ASSERT_EQ(qmtest::RunQm({"encrypt", file, "-o", m_dir.File("k.qmp"), "--algorithm", "aes", "-k", aes}).exitCode, 0);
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
      {"decrypting with another cipher's key file", {"decrypt", m_dir.File("k.qmp"), "-o", m_dir.File("y"), "-k", blowfish},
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

// The library names the file; `qm` adds why it failed in words that fit:
// another program's lock, a journal that cannot be made, a folder that is
// someone else's, a file cut short (not a disk fault).
TEST_F(MessagesCliTest, FailuresSayTheirRealCause) {
  const std::string file = m_dir.Write("a.txt", "alpha");
  const std::string archive = m_dir.File("t.qma");
  ASSERT_EQ(qmtest::RunQm(WithPass({"archive", "add", archive, file})).exitCode, 0);
  ASSERT_EQ(qmtest::RunQm(WithPass({"encrypt", file})).exitCode, 0);
  const std::string cutEntry = m_dir.Write("cut.qmp", qmtest::ReadFile(file + ".qmp").substr(0, 10));
  const std::string cutArchive = m_dir.Write("cut.qma", qmtest::ReadFile(archive).substr(0, 10));
  // A journal's name one past the longest a folder takes, beside an archive
  // whose name fits: the archive opens, its journal cannot be made.
  const std::string longArchive = m_dir.File(std::string(246, 'n') + ".qma");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {"an archive another program holds", WithPass({"archive", "list", archive}),
       "Cannot open file: " + archive + ": it is in use by another program"},
      {"a journal that cannot be made", WithPass({"archive", "add", longArchive, file}),
       longArchive + "-journal: File name too long"},
      {"an entry cut short", WithPass({"decrypt", cutEntry, "-o", m_dir.File("out.txt")}),
       cutEntry + ": the file ends before its data does"},
      {"an archive cut short", WithPass({"archive", "list", cutArchive}),
       cutArchive + ": the file ends before its data does"},
  };
  // Another program at work on the archive holds it with a share mode that
  // lets nobody else in.
  const qm::platform::File holder = qm::platform::File::Open(
      archive, qm::platform::Access::ReadWrite, qm::platform::Share::None, qm::platform::Disposition::OpenExisting);
  ASSERT_TRUE(holder.IsOpen());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = qmtest::RunQm(c.args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Input/output error"), std::string::npos) << run.err;
  }
}

// The session key manager's private folder must be the user's own; one that
// belongs to someone else is named as the reason it cannot start.
TEST_F(MessagesCliTest, ASessionFolderOfAnotherUserIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const std::string folder = m_runtime.File("quillmark");
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  const auto run = qmtest::RunQm(WithPass({"session", "set", "--minutes", "1"}));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("Session key manager cannot be started: " + folder + " belongs to another user."),
            std::string::npos)
      << run.err;
}

// Whether `text` holds a byte that could steer a terminal or start a line
// of its own: anything below 0x20 but the line feed, and DEL.
bool HoldsControls(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  return false;
}

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// A name is outside input, piped or on a terminal: it must not clear the
// screen, retitle the window, or print a row of its own that looks like
// another entry. JSON keeps the names as stored.
TEST_F(MessagesCliTest, ArchivedNamesNeverReachTheOutputRaw) {
  const std::vector<std::string> names = {
      "evil\x1b[2J\x1b]0;pwned\x07" "evil",
      "row\n           9            9  2001-01-01T00:00:00Z  fake.txt",
      "bytes\x7f\x9b\xff\r\t.txt",
  };
  const std::string archive = m_dir.File("t.qma");
  std::vector<std::string> add = {"archive", "add", archive};
  for (const std::string& name : names) add.push_back(m_dir.Write(name, "x"));
  ASSERT_EQ(qmtest::RunQm(WithPass(add)).exitCode, 0);

  const auto list = qmtest::RunQm(WithPass({"archive", "list", archive}));
  const auto test = qmtest::RunQm(WithPass({"archive", "test", archive}));
  // Extracting beside the files of those names refuses, naming them.
  const auto extract = qmtest::RunQm(WithPass({"archive", "extract", archive, "-C", m_dir.Path()}));
  for (const auto* run : {&list, &test, &extract}) {
    EXPECT_FALSE(HoldsControls(run->out)) << run->out;
    EXPECT_FALSE(HoldsControls(run->err)) << run->err;
  }
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(Lines(list.out), names.size() + 1) << "the header and one row per entry:\n" << list.out;
  EXPECT_NE(list.out.find("evil\\x1b[2J\\x1b]0;pwned\\x07evil"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("row\\n           9"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("bytes\\x7f\\x9b\\xff\\r\\t.txt"), std::string::npos) << list.out;
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_EQ(Lines(test.out), names.size() + 1) << "one row per entry and the total:\n" << test.out;
  EXPECT_EQ(extract.exitCode, 1);
  EXPECT_NE(extract.err.find("bytes\\x7f\\x9b\\xff\\r\\t.txt exists already"), std::string::npos) << extract.err;

  const auto onTerminal = qmtest::RunQmOnTerminal(WithPass({"archive", "list", archive}), "");
  ASSERT_EQ(onTerminal.exitCode, 0) << onTerminal.out;
  // The progress bar's own line clearing is the only escape sequence left.
  for (const char* raw : {"\x1b[2J", "\x1b]0", "\x07", "\n           9"})
    EXPECT_EQ(onTerminal.out.find(raw), std::string::npos) << onTerminal.out;

  const auto json = qmtest::RunQm(WithPass({"archive", "list", archive, "--json"}));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos) << json.out;
  EXPECT_EQ(Lines(json.out), 6 * names.size() + 2) << "a line feed in a name is escaped:\n" << json.out;
  const nlohmann::json entries = nlohmann::json::parse(json.out);
  std::vector<std::string> listed;
  for (const auto& entry : entries) listed.push_back(entry["name"]);
  EXPECT_NE(std::find(listed.begin(), listed.end(), names[0]), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), names[1]), listed.end());
}

}  // namespace
