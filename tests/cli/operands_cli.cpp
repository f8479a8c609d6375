// One rule for what a command's operands stand for: a file is itself, a
// folder (with or without its '/') everything below it, a quoted pattern
// the names of its folder that match; archive entries are chosen alike by
// every archive command that takes several.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// What stands below `root`, as relative paths ("sub/b.txt", folders too).
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> names;
  std::error_code error;
  // The error_code overloads end the walk quietly instead of throwing, so a root that is missing
  // or unreadable yields an empty set; the set's ordering also makes comparisons ignore the order
  // of the walk.
  for (fs::recursive_directory_iterator at(root, error), end; !error && at != end; at.increment(error))
    names.insert(fs::relative(at->path(), root).string());
  return names;
}

// Each test gets its own TempDir and passphrase file, and SetUp leaves under source/ exactly the
// tree that the cases call `whole`.
class OperandsCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass.txt", "operands passphrase\n");
    // The tree every case starts from: two encrypted files, one a folder
    // down, and an archive, which only verify takes from a folder.
    const std::string source = m_dir.File("source");
    m_dir.Write("source/a.txt", "alpha");
    m_dir.Write("source/sub/b.txt", "beta");
    ASSERT_EQ(Qm({"encrypt", source}).exitCode, 0);
    ASSERT_EQ(Qm({"encrypt", "--archive", "-o", source + "/sub/c.qma", source + "/a.txt"}).exitCode, 0);
    // Removing the plain files leaves only what the commands work on: a.txt.qmp, sub,
    // sub/b.txt.qmp and sub/c.qma.
    fs::remove(source + "/a.txt");
    fs::remove(source + "/sub/b.txt");
  }

  // Every command but wipe gets the passphrase file through this; the wipe cases call RunQm
  // directly because wipe runs without it.
  qmtest::QmResult Qm(std::vector<std::string> args) {
    args.push_back("--passphrase-file");
    args.push_back(m_pass);
    return qmtest::RunQm(args);
  }

  // A fresh copy of the tree for one case.
  std::string Copy(const std::string& name) {
    // The source tree is copied whole under a new name for each case, so one case's decrypting or
    // wiping never reaches the next.
    const std::string copy = m_dir.File(name);
    fs::copy(m_dir.File("source"), copy, fs::copy_options::recursive);
    return copy;
  }

  qmtest::TempDir m_dir;
  std::string m_pass;
};

TEST_F(OperandsCliTest, FilesFoldersAndPatternsMeanTheSameToEveryCommand) {
  // This is the tree as SetUp leaves it, which is also what verify must leave behind.
  const std::set<std::string> whole = {"a.txt.qmp", "sub", "sub/b.txt.qmp", "sub/c.qma"};
  struct Case {
    const char* name;
    std::vector<std::string> command;  // before the operand
    const char* operand;               // below the case's copy of the tree; "" is the copy itself
    bool slash;                        // with a trailing '/'
    std::set<std::string> after;       // what stands in the copy afterwards (empty and gone: removed)
    const char* said;                  // in stdout
  } cases[] = {
      {"decrypt a file", {"decrypt"}, "a.txt.qmp", false, {"a.txt", "a.txt.qmp", "sub", "sub/b.txt.qmp", "sub/c.qma"}, ""},
      {"decrypt a folder", {"decrypt"}, "", false,
       {"a.txt", "a.txt.qmp", "sub", "sub/b.txt", "sub/b.txt.qmp", "sub/c.qma"}, ""},
      {"decrypt a folder/", {"decrypt"}, "", true,
       {"a.txt", "a.txt.qmp", "sub", "sub/b.txt", "sub/b.txt.qmp", "sub/c.qma"}, ""},
      {"decrypt a pattern", {"decrypt"}, "*.qmp", false, {"a.txt", "a.txt.qmp", "sub", "sub/b.txt.qmp", "sub/c.qma"}, ""},
      {"decrypt a pattern matching a folder", {"decrypt"}, "s*", false,
       {"a.txt.qmp", "sub", "sub/b.txt", "sub/b.txt.qmp", "sub/c.qma"}, ""},
      {"verify a file", {"verify"}, "a.txt.qmp", false, whole, "1 encrypted file(s) checked"},
      {"verify a folder", {"verify"}, "", false, whole, "2 encrypted file(s) checked"},
      {"verify a folder/", {"verify"}, "", true, whole, "c.qma: 1 entries checked"},
      {"verify a pattern", {"verify"}, "sub/*", false, whole, "c.qma: 1 entries checked"},
      {"wipe -r a file", {"wipe", "-f", "-r", "-n", "1"}, "a.txt.qmp", false, {"sub", "sub/b.txt.qmp", "sub/c.qma"}, ""},
      {"wipe -r a folder", {"wipe", "-f", "-r", "-n", "1"}, "", false, {}, "...removed."},
      {"wipe -r a folder/", {"wipe", "-f", "-r", "-n", "1"}, "", true, {}, "...removed."},
      {"wipe -r a pattern", {"wipe", "-f", "-r", "-n", "1"}, "s*", false, {"a.txt.qmp"}, "sub...removed."},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter names the copies casea, caseb and so on; the thirteen cases end at casem.
    const std::string copy = Copy("case" + std::string(1, char('a' + run++)));
    // An empty operand stands for the copy itself; otherwise the pattern or name is joined below
    // it, so "s*" becomes <copy>/s* and is passed as one argument.
    std::string operand = std::string(c.operand).empty() ? copy : copy + "/" + c.operand;
    if (c.slash) operand += "/";
    std::vector<std::string> args = c.command;
    args.push_back(operand);
    const auto result = c.command[0] == "wipe" ? qmtest::RunQm(args) : Qm(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // An empty `said` is found at position 0, so those cases check only the exit code and the
    // tree.
    EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
    // An empty `after` means the folder itself must be gone; Tree would also return an empty set
    // for a missing folder, so existence is checked directly.
    if (c.after.empty())
      EXPECT_FALSE(fs::exists(copy)) << "the folder itself goes";
    else
      EXPECT_EQ(Tree(copy), c.after);
  }
}

// A folder holds archives that decrypt cannot take: it says so and goes on;
// a pattern that matches nothing, or a folder with nothing for the command,
// ends it before anything is done.
TEST_F(OperandsCliTest, WhatAnOperandCannotGiveIsSaidBeforeAnythingIsDone) {
  const std::string copy = Copy("said");
  const auto decrypted = Qm({"decrypt", copy});
  EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
  // The skipped archive does not fail the run: decrypt exits 0 and names c.qma only in a hint on
  // stderr.
  EXPECT_NE(decrypted.err.find("qm: hint: left alone: " + copy + "/sub/c.qma, an archive"), std::string::npos)
      << decrypted.err;

  const std::string empty = m_dir.File("empty");
  // `empty` holds only an empty subfolder, so nothing below it is an encrypted file; it also
  // serves the wipe refusal at the end.
  fs::create_directories(empty + "/inner");
  const std::string plain = m_dir.Write("plain/x.txt", "x");
  struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"decrypt", copy + "/*.nothing"}, "qm: error: no file matches " },
      {{"verify", copy + "/nothing-*"}, "qm: error: no file matches "},
      {{"encrypt", copy + "/nothing-*"}, "qm: error: no file matches "},
      {{"decrypt", empty}, "qm: error: no encrypted file (.qmp) below " },
      {{"verify", m_dir.File("plain")}, "qm: error: no encrypted file (.qmp) or archive (.qma) below "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const auto result = Qm(c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
  // The failed verify over `plain` must leave its one plain file untouched.
  EXPECT_EQ(Tree(m_dir.File("plain")), std::set<std::string>{"x.txt"});

  // Without -r a folder is refused whole, and the hint names -r.
  const auto refused = qmtest::RunQm({"wipe", "-f", empty});
  EXPECT_EQ(refused.exitCode, 1);
  // The whole of stderr is compared, so both lines and their final line feeds must match exactly.
  EXPECT_EQ(refused.err, "qm: error: " + empty + " is a folder; nothing was wiped\nqm: hint: 'qm wipe -r " + empty +
                             "' wipes the folder with everything below it\n");
  EXPECT_TRUE(fs::is_directory(empty + "/inner"));
}

// Besides the operands tree, this adds a second tree and the archive s.qma, against which the
// selector cases run.
class ArchiveSelectorsCliTest : public OperandsCliTest {
 protected:
  void SetUp() override {
    OperandsCliTest::SetUp();
    m_dir.Write("tree/docs/a.txt", "alpha");
    m_dir.Write("tree/docs/in/b.txt", "beta");
    m_dir.Write("tree/top.txt", "top");
    m_archive = m_dir.File("s.qma");
    // With --base set to tree, the entries are stored as docs/a.txt, docs/in/b.txt and top.txt,
    // the names in `all`.
    ASSERT_EQ(Qm({"archive", "add", "--base", m_dir.File("tree"), m_archive, m_dir.File("tree/docs"),
                  m_dir.File("tree/top.txt")})
                  .exitCode,
              0);
  }

  std::set<std::string> Listed() {
    const auto listed = Qm({"archive", "list", "--json", m_archive});
    std::set<std::string> names;
    // A failed list gives an empty set, which then differs from any expected remainder that is not
    // empty.
    if (listed.exitCode != 0) return names;
    for (const auto& entry : nlohmann::json::parse(listed.out)) names.insert(entry["name"].get<std::string>());
    return names;
  }

  std::string m_archive;
};

TEST_F(ArchiveSelectorsCliTest, ListExtractAndRemoveChooseEntriesAlike) {
  const std::set<std::string> all = {"docs/a.txt", "docs/in/b.txt", "top.txt"};
  struct Case {
    const char* selector;
    std::set<std::string> chosen;
  } cases[] = {
      {"docs/a.txt", {"docs/a.txt"}},
      {"DOCS/IN", {"docs/in/b.txt"}},
      {"docs/", {"docs/a.txt", "docs/in/b.txt"}},
      {"docs/*.txt", {"docs/a.txt", "docs/in/b.txt"}},
      {"t?p.*", {"top.txt"}},
  };
  const std::string before = qmtest::ReadFile(m_archive);
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    const auto listed = Qm({"archive", "list", "--json", m_archive, c.selector});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::set<std::string> names;
    for (const auto& entry : nlohmann::json::parse(listed.out)) names.insert(entry["name"].get<std::string>());
    EXPECT_EQ(names, c.chosen) << "list";

    // Each case extracts into its own folder, xa, xb and so on, so files from earlier cases are
    // never counted.
    const std::string into = m_dir.File("x") + char('a' + run++);
    ASSERT_EQ(Qm({"archive", "extract", m_archive, c.selector, "-C", into}).exitCode, 0);
    std::set<std::string> extracted;
    // Tree also lists folders such as docs and docs/in, so only regular files are compared with
    // the chosen entries.
    for (const std::string& name : Tree(into))
      if (fs::is_regular_file(into + "/" + name)) extracted.insert(name);
    EXPECT_EQ(extracted, c.chosen) << "extract";

    const auto removed = Qm({"archive", "remove", m_archive, c.selector});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    std::set<std::string> left;
    // What should remain is `all` less the chosen entries; for "t?p.*" that is {docs/a.txt,
    // docs/in/b.txt}.
    std::set_difference(all.begin(), all.end(), c.chosen.begin(), c.chosen.end(), std::inserter(left, left.end()));
    EXPECT_EQ(Listed(), left) << "remove";
    // The temporary stream truncates the archive, writes the saved bytes, and closes at the end of
    // the statement, before the next case runs.
    std::ofstream(m_archive, std::ios::binary | std::ios::trunc) << before;
  }
}

}  // namespace
