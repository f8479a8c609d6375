// `qm wipe` run as a program on temporary files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "qm_runner.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using qmtest::RunQm;

namespace {

// Fixture that adds one temporary folder to the profile test. The expected output lines are built
// from that folder's paths.
class WipeCliTest : public qmtest::ProfileTest {
 protected:
  qmtest::TempDir m_dir;
};

}  // namespace

TEST_F(WipeCliTest, WipesFilesAndPatternsWithoutAskingUnderForce) {
  const std::string a = m_dir.Write("a.txt", "aaaa");
  const std::string log1 = m_dir.Write("logs/1.log", "one"), log2 = m_dir.Write("logs/2.log", "two");
  const std::string kept = m_dir.Write("logs/keep.txt", "kept"), nested = m_dir.Write("logs/old/3.log", "3");

  const auto run = RunQm({"wipe", "-f", "-n", "1", a, m_dir.File("logs/*.log")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Each wiped file prints "<path>...deleted." on its own line. The plain argument comes first,
  // then the pattern's matches, with 1.log before 2.log.
  EXPECT_EQ(run.out, a + "...deleted.\n" + log1 + "...deleted.\n" + log2 + "...deleted.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(log1));
  EXPECT_FALSE(fs::exists(log2));
  EXPECT_EQ(qmtest::ReadFile(kept), "kept");
  EXPECT_EQ(qmtest::ReadFile(nested), "3");
}

// Without -f the command asks first. RunQm gives it no terminal, so the answer counts as no: exit
// code 1, nothing on standard output, and both files keep their contents.
TEST_F(WipeCliTest, WithoutATerminalTheQuestionIsAnsweredNo) {
  const std::string a = m_dir.Write("a.txt", "aaaa"), b = m_dir.Write("b.txt", "bbbb");
  const auto run = RunQm({"wipe", m_dir.File("*.txt")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  // The question counts what *.txt matched: the two files a.txt and b.txt.
  EXPECT_NE(run.err.find("qm: Are you sure you want to wipe 2 file(s)?"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("qm: error: nothing was wiped"), std::string::npos) << run.err;
  EXPECT_EQ(qmtest::ReadFile(a), "aaaa");
  EXPECT_EQ(qmtest::ReadFile(b), "bbbb");
}

TEST_F(WipeCliTest, FailuresEndTheRunWithTheLibrarysMessage) {
  const std::string a = m_dir.Write("a.txt", "aaaa"), missing = m_dir.File("missing.txt");
  // A path that does not exist fails the whole run before anything is touched, so a.txt, listed
  // first, still holds "aaaa".
  auto run = RunQm({"wipe", "-f", a, missing});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "qm: error: Cannot wipe file " + missing + ". No such file or directory\n");
  EXPECT_EQ(qmtest::ReadFile(a), "aaaa") << "nothing is wiped when a path is wrong";

  // The file is kept open for reading with read-only sharing for the rest of the test. The next
  // run then cannot open it for deletion and reports the system's busy error.
  const auto held = qm::platform::File::Open(a, qm::platform::Access::Read, qm::platform::Share::Read,
                                             qm::platform::Disposition::OpenExisting);
  run = RunQm({"wipe", "-f", a});
  EXPECT_EQ(run.exitCode, 1);
  // The progress line "<path>..." is already printed when the open fails, so the failure text
  // follows it on standard output.
  EXPECT_EQ(run.out, a + "...\nError opening " + a + " for delete: Device or resource busy\n");
  // On standard error the expected text has CR LF between the path and the reason, unlike the
  // single ". " used for a missing file.
  EXPECT_EQ(run.err, "qm: error: Cannot wipe file " + a + ".\r\nDevice or resource busy\n");
  EXPECT_EQ(qmtest::ReadFile(a), "aaaa");
}

TEST_F(WipeCliTest, APassCountOutsideOneToNinetyNineIsAUsageError) {
  const std::string a = m_dir.Write("a.txt", "aaaa");
  // "0" and "100" fall just outside 1 to 99, and "x" is not a number. Each one is rejected with
  // exit code 2, and the file is left unchanged.
  for (const char* passes : {"0", "100", "x"}) {
    const auto run = RunQm({"wipe", "-f", "-n", passes, a});
    EXPECT_EQ(run.exitCode, 2) << passes;
    EXPECT_EQ(qmtest::ReadFile(a), "aaaa");
  }
}

// A link among the sources of a wipe, or of an encryption that wipes its
// originals, goes as a link; the file it points at keeps its contents.
TEST_F(WipeCliTest, ALinkIsDeletedAsALinkAndItsTargetKept) {
  // A second folder, so that the link's target, the passphrase file and the archive output all lie
  // outside m_dir.
  qmtest::TempDir elsewhere;
  const std::string target = elsewhere.Write("target.txt", "not mine");
  const std::string pass = elsewhere.Write("pass.txt", "a passphrase\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the link's path follows
  } cases[] = {
      {"wiped", {"wipe", "-f", "-n", "1"}},
      {"encrypted", {"encrypt", "--wipe", "--passphrase-file", pass}},
      {"archived", {"encrypt", "--wipe", "--archive", "-o", elsewhere.File("out.qma"), "--passphrase-file", pass}},
  };
  // Each case makes a fresh link in m_dir, named after the case. After the run the link must be
  // gone while the target still reads "not mine".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = m_dir.File(c.name);
    fs::create_symlink(target, link);
    std::vector<std::string> args = c.args;
    args.push_back(link);
    const auto run = RunQm(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The message only has to appear somewhere in standard output, not be all of it.
    EXPECT_NE(run.out.find(link + "...symbolic link deleted; its target " + target + " was not wiped.\n"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(qmtest::ReadFile(target), "not mine");
  }
}

// `qm wipe -r FILE DIR`: the folder goes whole, its subfolders and itself
// included, whatever the "RECURSIVE DIRECTORIES" setting (the desktop's)
// says; a folder that still holds what was left out stays and is named.
TEST_F(WipeCliTest, WithRecursiveAFolderGoesWhole) {
  // The setting is turned off first, so that the test shows -r removing whole folders regardless
  // of it.
  ASSERT_EQ(RunQm({"config", "set", "RECURSIVE DIRECTORIES", "0"}).exitCode, 0);
  const std::string a = m_dir.Write("a.txt", "aaaa");
  const std::string inFolder = m_dir.Write("dir/c.txt", "cccc"), nested = m_dir.Write("dir/sub/d.txt", "dddd");
  auto run = RunQm({"wipe", "-f", "-r", "-n", "1", a, m_dir.File("dir")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Files come first, as "deleted": a, then dir's own file, then the subfolder's file. Folders
  // follow as "removed", innermost first: dir/sub before dir.
  EXPECT_EQ(run.out, a + "...deleted.\n" + inFolder + "...deleted.\n" + nested + "...deleted.\n" +
                         m_dir.File("dir/sub") + "...removed.\n" + m_dir.File("dir") + "...removed.\n");
  EXPECT_FALSE(fs::exists(m_dir.File("dir")));

  // A file with other names is kept without -f's yes, and so is its folder.
  const std::string linked = m_dir.Write("kept/sub/e.txt", "eeee");
  // The second name lies outside kept. With no -f and no terminal, the hard-link question is
  // answered no, so exit code 1 and e.txt remains.
  fs::create_hard_link(linked, m_dir.File("other-name"));
  run = RunQm({"wipe", "-r", "-n", "1", m_dir.File("kept")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(fs::exists(linked));
}

// The question names what will go: every file up to ten, then how many more.
TEST_F(WipeCliTest, TheQuestionNamesTheFilesUpToTenAndCountsTheRest) {
  // files is how many to create. tail is the text expected after the listed names.
  struct Case {
    int files;
    const char* tail;
  } cases[] = {{10, ""}, {12, "\nand 2 more"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    qmtest::TempDir folder;
    std::string named;
    for (int i = 0; i < c.files; ++i) {
      // Names below ten get a leading zero (f00 to f09, then f10, f11), so the ten expected names
      // are f00 to f09.
      const std::string file = folder.Write("f" + std::string(i < 10 ? "0" : "") + std::to_string(i), "x");
      if (i < 10) named += "\n" + file;
    }
    const auto run = RunQm({"wipe", folder.File("*")});
    EXPECT_EQ(run.exitCode, 1);
    // named begins with "\n", so a blank line separates the header from the names. For 12 files:
    // "...wipe 12 file(s)?\n\n<f00>\n...<f09>\nand 2 more\n".
    const std::string question = "qm: Are you sure you want to wipe " + std::to_string(c.files) +
                                 " file(s)?\n" + named + c.tail + "\n";
    // rfind at position 0 checks that standard error starts with the whole question.
    EXPECT_EQ(run.err.rfind(question, 0), 0u) << run.err;
    // Right after the question comes the hint, so no eleventh name was printed.
    EXPECT_EQ(run.err.substr(question.size(), 9), "qm: hint:") << "no more names follow: " << run.err;
    // The folder still holds every file it was given.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), c.files) << "nothing was wiped";
  }
}

// Wiping one name of a file with several overwrites the data every name
// shows: asked first, refused without a terminal, done only on a yes or -f.
TEST_F(WipeCliTest, AFileWithHardLinksIsWipedOnlyAfterAYesOrForce) {
  const std::string kQuestion = " has 2 names (hard links); wiping it overwrites the data all of them show. Wipe it?";
  // typed is what goes to a terminal, exitCode the expected status, and wiped whether the shared
  // data should be overwritten.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* typed;  // null: no terminal
    int exitCode;
    bool wiped;
  } cases[] = {
      {"no terminal", {}, nullptr, 1, false},
      {"no at the terminal", {}, "n\n", 1, false},
      {"yes at the terminal, twice", {}, "y\ny\n", 0, true},
      {"forced", {"-f"}, nullptr, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both names are recreated each round, because the wiped cases remove shared.txt.
    const std::string path = m_dir.Write("shared.txt", "contents"), other = m_dir.File("other-name.txt");
    fs::create_hard_link(path, other);
    std::vector<std::string> args = {"wipe", "-n", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(path);
    // A case with keystrokes runs qm on a terminal fed those keystrokes. A case without them runs
    // it with no terminal at all.
    const auto run = c.typed ? qmtest::RunQmOnTerminal(args, c.typed) : RunQm(args);
    // Standard output and standard error are searched together, because the question and the
    // outcome lines are checked by content alone.
    const std::string said = run.out + run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << said;
    // The hard-link question appears exactly when -f is absent.
    EXPECT_EQ(said.find(path + kQuestion) != std::string::npos, c.options.empty()) << said;
    EXPECT_EQ(fs::exists(path), !c.wiped);
    if (c.wiped) {
      EXPECT_NE(said.find("deleted, but 1 other name still holds the overwritten file."), std::string::npos) << said;
      // The other name survives the wipe but shows the overwritten data.
      EXPECT_NE(qmtest::ReadFile(other), "contents") << "the shared data was overwritten";
    } else {
      EXPECT_NE(said.find("qm: skipped " + path + ": it has 2 names (hard links) and was kept"), std::string::npos)
          << said;
      EXPECT_NE(said.find("qm: error: nothing was wiped"), std::string::npos) << said;
      EXPECT_EQ(qmtest::ReadFile(path), "contents");
      EXPECT_EQ(qmtest::ReadFile(other), "contents");
    }
    // Cleanup so that the next case can create the hard link again.
    fs::remove(path);
    fs::remove(other);
  }
}

// Encrypting with --wipe keeps a source that has other names: wiping it
// would destroy what they show, deleting one name would protect nothing.
TEST_F(WipeCliTest, EncryptionKeepsASourceWithHardLinksAndSaysSo) {
  // The passphrase, the source's second name and the archive output all live here, apart from the
  // sources in m_dir.
  qmtest::TempDir elsewhere;
  const std::string pass = elsewhere.Write("pass.txt", "a passphrase\n");
  struct Case {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"separate files", {}},
      {"into an archive", {"--archive", "-o", elsewhere.File("out.qma")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = m_dir.Write("shared.txt", "contents"), other = elsewhere.File("other-name.txt");
    const std::string plain = m_dir.Write("plain.txt", "plain");
    fs::create_hard_link(source, other);
    std::vector<std::string> args = {"encrypt", "--wipe", "--passphrase-file", pass};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Two sources: one with two names, and plain, which has only one.
    args.insert(args.end(), {source, plain});
    const auto run = RunQm(args);
    // Keeping a source with other names is a warning, not a failure, so the run still exits with
    // 0.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("qm: warning: " + source +
                           " has 2 names (hard links); it was kept, as wiping it would overwrite the data all of "
                           "them show.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(qmtest::ReadFile(source), "contents");
    EXPECT_EQ(qmtest::ReadFile(other), "contents");
    EXPECT_FALSE(fs::exists(plain)) << "a source with one name is wiped as before";
    fs::remove(source);
    fs::remove(other);
  }
}
