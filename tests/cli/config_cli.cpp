// `qm config` and `qm setup` run as a user would run them, each test in a
// private profile: what they print, on which stream, and with which status.
#include <filesystem>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "qm_runner.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using qmtest::RunQm;

namespace {

// Fixture for the `qm config` and `qm setup` tests. Each test runs in the private profile that
// qmtest::ProfileTest gives, with its home at m_home, so the paths built here are where the
// program is expected to put its files in that home.
class ConfigCli : public qmtest::ProfileTest {
 protected:
  // Builds the full path of a file in the default key folder in the profile's home. KeyRing("")
  // gives the folder itself with its trailing slash, which is what the setup test expects on its
  // "key folder" line.
  std::string KeyRing(const char* file) const { return m_home.Str() + "/Documents/QMKeys/" + file; }
  // Gives the settings file the program keeps in the profile. Tests read it to see how a value was
  // stored, and overwrite it to break it.
  std::string SettingsFile() const { return m_home.Str() + "/.config/quillmark/registry.reg"; }
};

// Splits text at newlines and drops the newline characters. getline stops at the end of input, so
// a trailing newline adds no empty last line: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(ConfigCli, ListShowsEverySettingWithItsDefault) {
  const auto result = RunQm({"config", "list"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const auto lines = Lines(result.out);
  // The plain listing has one line per setting, 21 in all, the same count the JSON listing checks.
  EXPECT_EQ(lines.size(), 21u);
  // Only a sample of rows is checked, each as a whole line: the name padded to 24 columns, the
  // type padded to 8, then the value, with the meaning of an enumerated byte in parentheses. KEY
  // FOLDER is empty by default, so its row ends right after the type column.
  const std::string expected[] = {
      "WIPE ITERATIONS         DWORD   3",
      "MASH ITERATIONS         DWORD   1000",
      "COMPRESS                BYTE    2 (only compressible files)",
      "MODE                    BYTE    2 (aes/cbc)",
      "SHOW QE MENU            BYTE    0 (off)",
      "FILE EXISTS             BYTE    1 (overwrite with newer version)",
      "KEY FOLDER              STRING  ",
      "PUBLIC KEYS FILE        STRING  " + KeyRing("pubkeys.qpk"),
      "PRIVATE KEYS FILE       STRING  " + KeyRing("privkeys.qsk"),
  };
  // std::find compares whole lines, so a row that only contains the expected text does not match.
  // On failure the missing row and the whole output are printed.
  for (const std::string& line : expected)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << result.out;
  // Running `config list` once is enough to create the private key ring at its default path.
  EXPECT_TRUE(fs::exists(KeyRing("privkeys.qsk")));

  // --quick lists its own group of settings, and that output is compared whole and in order.
  const auto quick = RunQm({"config", "list", "--quick"});
  EXPECT_EQ(quick.exitCode, 0);
  EXPECT_EQ(quick.out,
            "NEW KEY                 BYTE    0 (off)\n"
            "NAMING                  BYTE    0 (time-based names)\n"
            "USE SESSION KEY         BYTE    0 (off)\n");
}

TEST_F(ConfigCli, ListAsJson) {
  // MODE is first set by algorithm/mode text, so the JSON row below must show both the number it
  // maps to (40) and its meaning.
  ASSERT_EQ(RunQm({"config", "set", "MODE", "twofish/cfb"}).exitCode, 0);
  const auto result = RunQm({"config", "list", "--json"});
  EXPECT_EQ(result.exitCode, 0);
  // parse throws on anything that is not valid JSON, which fails the test, so stdout must hold the
  // JSON document and nothing else.
  const nlohmann::json list = nlohmann::json::parse(result.out);
  ASSERT_EQ(list.size(), 21u);
  // Finds a row by its "name" field. A missing name records a failure and returns a null json, so
  // the checks that follow fail instead of crashing.
  auto row = [&](const std::string& name) {
    for (const auto& setting : list)
      if (setting["name"] == name) return setting;
    ADD_FAILURE() << name << " missing";
    return nlohmann::json();
  };
  // The row is compared as a whole object, so an extra or missing field fails the check, not just
  // a wrong value.
  EXPECT_EQ(row("MODE"), (nlohmann::json{{"name", "MODE"}, {"type", "BYTE"}, {"value", 40},
                                         {"meaning", "twofish/cfb"}, {"exported", "encreg::szBMode"}}));
  EXPECT_EQ(row("PUBLIC KEYS FILE")["value"], KeyRing("pubkeys.qpk"));
  // String settings have no "meaning" key at all, not an empty one.
  EXPECT_FALSE(row("PUBLIC KEYS FILE").contains("meaning"));
  EXPECT_EQ(row("COMPRESS")["meaning"], "only compressible files");
}

struct SetCase {
  std::string name, value, read;  // read back by `get` under `name`
};

TEST_F(ConfigCli, SetThenGet) {
  // Setting names match in any case. Algorithm/mode text is turned into its number ("aes/cbc"
  // reads back as 2, "Twofish/CFB" as 40), and a plain number is stored as given. The folder
  // value, with its space, quotes and backslash, must come back byte for byte.
  const SetCase cases[] = {
      {"mode", "aes/cbc", "2"},
      {"MODE", "Twofish/CFB", "40"},
      {"Mode", "17", "17"},
      {"wipe iterations", "99", "99"},
      {"Mash Iterations", "99999", "99999"},
      {"COMPRESS", "0", "0"},
      {"USER ADD FOLDER", "/a b/\"c\"\\", "/a b/\"c\"\\"},
      {"new key", "1", "1"},
  };
  // The cases share one profile and run in order, so each set overwrites the earlier value of the
  // same setting; the last MODE written is 17.
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name + " = " + c.value);
    const auto set = RunQm({"config", "set", c.name, c.value});
    EXPECT_EQ(set.exitCode, 0);
    EXPECT_EQ(set.err, "");
    const auto get = RunQm({"config", "get", c.name});
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_EQ(get.out, c.read + "\n");
  }
  // Byte values are written to the settings file in hex under the upper-case name, whatever case
  // the set command used. The last MODE, 17, therefore appears as hex:11.
  EXPECT_NE(qmtest::ReadFile(SettingsFile()).find("\"MODE\"=hex:11\n"), std::string::npos);
}

struct ErrorCase {
  std::vector<std::string> args;
  int exitCode;
  std::string err;  // the whole of stderr, or its start when it ends in "..."
};

TEST_F(ConfigCli, UsageErrorsExitWithTwoAndSayWhy) {
  // Each numeric setting is tried past both ends of its range and with text that is not a number:
  // "1x" is refused rather than read as 1, and 4294967296 gets the range message too. Names in the
  // messages are upper-cased, so "file exists" is reported as FILE EXISTS.
  const ErrorCase cases[] = {
      {{"config", "set", "COMPRESS", "3"}, 2, "qm: error: COMPRESS takes a number from 0 to 2\n"},
      {{"config", "set", "COMPRESS", "-1"}, 2, "qm: error: COMPRESS takes a number from 0 to 2\n"},
      {{"config", "set", "COMPRESS", "1x"}, 2, "qm: error: COMPRESS takes a number from 0 to 2\n"},
      {{"config", "set", "file exists", "4"}, 2, "qm: error: FILE EXISTS takes a number from 0 to 3\n"},
      {{"config", "set", "SESSION", "3"}, 2, "qm: error: SESSION takes a number from 0 to 2\n"},
      {{"config", "set", "OVERWRITE", "2"}, 2, "qm: error: OVERWRITE takes a number from 0 to 1\n"},
      {{"config", "set", "NEW KEY", "2"}, 2, "qm: error: NEW KEY takes a number from 0 to 1\n"},
      {{"config", "set", "HIDE KEY", "256"}, 2, "qm: error: HIDE KEY takes a number from 0 to 255\n"},
      {{"config", "set", "wipe iterations", "4294967296"}, 2, "qm: error: WIPE ITERATIONS takes a number from 1 to 99\n"},
      {{"config", "set", "wipe iterations", "0"}, 2, "qm: error: WIPE ITERATIONS takes a number from 1 to 99\n"},
      {{"config", "set", "WIPE ITERATIONS", "100"}, 2, "qm: error: WIPE ITERATIONS takes a number from 1 to 99\n"},
      {{"config", "set", "mash iterations", "999"}, 2, "qm: error: MASH ITERATIONS takes a number from 1000 to 99999\n"},
      {{"config", "set", "mash iterations", "100000"},
       2,
       "qm: error: MASH ITERATIONS takes a number from 1000 to 99999\n"},
      {{"config", "set", "MODE", "41"}, 2, "qm: error: MODE takes a number from 1 to 40 or ALGORITHM/MODE..."},
      {{"config", "set", "MODE", "0"}, 2, "qm: error: MODE takes a number from 1 to 40 or ALGORITHM/MODE..."},
      {{"config", "set", "MODE", "aes/xts"}, 2, "qm: error: MODE takes a number from 1 to 40 or ALGORITHM/MODE..."},
      {{"config", "set", "KEY FOLDER", std::string(260, 'k')}, 2, "qm: error: KEY FOLDER takes at most 259 bytes\n"},
      {{"config", "get", "NOPE"}, 2, "qm: error: unknown setting \"NOPE\"..."},
      {{"config", "get"}, 2, "qm: error: NAME is required\nqm: hint: run 'qm config get --help' for its usage\n"},
      {{"config"}, 2, "qm: error: name a command\nqm: hint: run 'qm config --help' for its usage\n"},
      {{}, 2, "qm: error: name a command\nqm: hint: run 'qm --help' for its usage\n"},
  };
  for (const ErrorCase& c : cases) {
    const auto result = RunQm(c.args);
    SCOPED_TRACE(result.err);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, "");
    // An expected text that ends in "..." is checked as a prefix: rfind(prefix, 0) returns 0 only
    // when stderr starts with that prefix.
    if (c.err.ends_with("..."))
      EXPECT_EQ(result.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u);
    else
      EXPECT_EQ(result.err, c.err);
  }
  // This reads back in the same profile after three refused MODE values, which shows a failed
  // check leaves the stored default of 2 untouched.
  const auto get = RunQm({"config", "get", "MODE"});
  EXPECT_EQ(get.out, "2\n");  // nothing above was stored
}

TEST_F(ConfigCli, HelpSucceedsAtEveryLevel) {
  // --help at the top level, on a group, on a leaf command and on setup must all exit 0 and print
  // a usage section on stdout.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"config", "--help"}, {"config", "set", "--help"}, {"setup", "--help"}}) {
    const auto result = RunQm(args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("Usage:"), std::string::npos);
  }
}

TEST_F(ConfigCli, ABrokenSettingsFileIsMovedAsideWithAWarning) {
  // Puts text that is not a settings file where the program reads its settings.
  m_home.Write(".config/quillmark/registry.reg", "garbage\n");
  const auto result = RunQm({"config", "get", "compress"});
  EXPECT_EQ(result.exitCode, 0);
  // The read still succeeds and gives the default for COMPRESS, 2.
  EXPECT_EQ(result.out, "2\n");
  // regex_match must cover the whole of stderr. The moved file's name needs ".broken-", then eight
  // digits, a dash and six digits.
  const std::regex warning("qm: warning: the settings file " + SettingsFile() + " could not be read and was moved to " +
                           SettingsFile() + "\\.broken-[0-9]{8}-[0-9]{6}; starting with default settings\\.\n");
  EXPECT_TRUE(std::regex_match(result.err, warning)) << result.err;
}

TEST_F(ConfigCli, SetupCreatesAndShowsTheKeyRingsAndKeyFolderAndWritesTheMenus) {
  // The old XDG_DATA_HOME is saved because setenv changes this test process and each run of qm
  // inherits it. If the variable was unset, it is later set back as an empty string.
  const std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  // Points the data home into the profile, so the file-manager menu files are written under
  // m_home.
  setenv("XDG_DATA_HOME", (m_home.Path() / ".local/share").c_str(), 1);
  const auto result = RunQm({"setup"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  // The three lines line their values up in one column. Fresh setup shows the default key rings
  // and the default key folder.
  EXPECT_EQ(result.out, "public keys file:  " + KeyRing("pubkeys.qpk") + "\nprivate keys file: " +
                            KeyRing("privkeys.qsk") + "\nkey folder:        " + KeyRing("") + "\n");
  EXPECT_TRUE(fs::exists(KeyRing("pubkeys.qpk")));
  EXPECT_TRUE(fs::exists(KeyRing("privkeys.qsk")));
  // Setup writes a service menu file under the data home and a Thunar custom-actions file under
  // the profile's .config.
  EXPECT_TRUE(fs::exists(m_home.File(".local/share/kio/servicemenus/quillmark.desktop")));
  EXPECT_TRUE(fs::exists(m_home.File(".config/Thunar/uca.xml")));

  fs::remove(KeyRing("privkeys.qsk"));  // configured, but gone from disk
  EXPECT_EQ(RunQm({"config", "set", "KEY FOLDER", m_home.Str() + "/"}).exitCode, 0);
  // A second setup recreates the private key ring that was deleted, and reports the key folder the
  // user set instead of putting back the default.
  const auto again = RunQm({"setup"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(fs::exists(KeyRing("privkeys.qsk")));
  EXPECT_NE(again.out.find("key folder:        " + m_home.Str() + "/\n"), std::string::npos)
      << "a folder the user chose is kept: " << again.out;
  // Restores the data home the test process had before, for the tests that follow.
  setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

TEST_F(ConfigCli, AStoreThatCannotBeOpenedIsAFailure) {
  // XDG_CONFIG_HOME is pointed at a regular file, so no settings folder can be made under it.
  // Failing to open the settings is a runtime failure with status 1, not a usage error with status
  // 2.
  setenv("XDG_CONFIG_HOME", m_home.Write("plain-file", "x").c_str(), 1);
  const auto result = RunQm({"config", "set", "COMPRESS", "1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "qm: error: cannot open the settings: the settings file cannot be read\n");
}

}  // namespace
