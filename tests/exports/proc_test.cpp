// Proc through the shared library, as the file manager's extension calls it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/value_names.h"
#include "platform/rz_registry.h"
#include "platform/window.h"
#include "qmprocs/qmprocs.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class ProcTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // Selects Qt's offscreen platform plugin, so any window the library creates needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  std::vector<std::string> ThreeFiles() {
    // Each file holds its own one-letter name three times (a gives aaa), which
    // WipeAsksFirstAndNoTouchesNothing rebuilds to check contents.
    return {m_dir.Write("a", "aaa"), m_dir.Write("b", "bbb"), m_dir.Write("c", "ccc")};
  }

  qmtest::TempDir m_dir;
  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scope{m_ui};
};

TEST_F(ProcTest, NoFilesIsNothingToDo) {
  const CStringArray empty;
  // With a null list or an empty one, every command tried returns 1 and shows nothing, 30
  // included, which returns 0 once files are given.
  for (int command : {0, 2, 3, 30}) {
    EXPECT_EQ(Proc(nullptr, command, nullptr), 1) << command;
    EXPECT_EQ(Proc(&empty, command, nullptr), 1) << command;
  }
  EXPECT_TRUE(m_ui.Boxes().empty());
}

TEST_F(ProcTest, CommandsNotServedDoNothing) {
  const CStringArray files = ThreeFiles();
  // These commands return 0 and leave all three files at their 3 bytes.
  for (int command : {4, 5, 24, 30}) EXPECT_EQ(Proc(&files, command, nullptr), 0) << command;
  EXPECT_TRUE(m_ui.Boxes().empty());
  for (const auto& file : files) EXPECT_EQ(qmtest::ReadFile(file).size(), 3u) << file;
}

// The host's window is handed to the port that shows the command's windows
// for the command's length, with the number the host gave for it.
TEST_F(ProcTest, TheOwnerGoesToTheWindowsPortForTheCommandsLength) {
  const CStringArray files = ThreeFiles();
  // Only the last field is set; the same number comes back through NativeId.
  const QMWindowCalls calls{nullptr, nullptr, nullptr, nullptr, nullptr, 0x3a00001};
  HWND owner = QMWindowFromCalls(&calls);
  ASSERT_NE(owner, nullptr);
  // One No ends command 3 after its question, with result 2.
  m_ui.QueueAnswer(IDNO);
  EXPECT_EQ(Proc(&files, 3, owner), 2);
  // Two entries: the owner set as the command starts and the null that clears it as it ends.
  EXPECT_EQ(m_ui.Owners(), (std::vector<HWND>{owner, nullptr}));
  EXPECT_EQ(owner->NativeId(), 0x3a00001u);
  // A command that shows no window sets no owner.
  EXPECT_EQ(Proc(&files, 30, owner), 0);
  EXPECT_EQ(m_ui.Owners().size(), 2u);
  // The window from QMWindowFromCalls is released by the test itself.
  QMWindowRelease(owner);
}

TEST_F(ProcTest, WipeAsksFirstAndNoTouchesNothing) {
  const CStringArray files = ThreeFiles();
  m_ui.QueueAnswer(IDNO);
  EXPECT_EQ(Proc(&files, 3, nullptr), 2);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text,
            "Are you sure you want to wipe 3 file(s)?\n\n" + files[0] + "\n" + files[1] + "\n" + files[2]);
  EXPECT_EQ(m_ui.Boxes()[0].caption, "Quillmark Wipe");
  EXPECT_EQ(m_ui.Boxes()[0].flags, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) << "No is the default";
  for (const auto& file : files) EXPECT_EQ(qmtest::ReadFile(file), std::string(3, fs::path(file).filename().string()[0]));
}

TEST_F(ProcTest, WipeAfterYesRemovesEveryFile) {
  const CStringArray files = ThreeFiles();
  m_ui.QueueAnswer(IDYES);
  // 0 after Yes, and the only box is the question itself.
  EXPECT_EQ(Proc(&files, 3, nullptr), 0);
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_EQ(m_ui.Boxes().size(), 1u) << "no failure was shown";
}

// `quillmark wipe FILE FILE DIR`: the folder's files are named and wiped,
// its subfolders' only while the setting says so; what is left is named in
// the question and again after the run.
TEST_F(ProcTest, WipeTakesAFoldersFilesAndNamesWhatItLeaves) {
  struct Case {
    unsigned char recursive;
    bool nestedWiped;
  } cases[] = {{1, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.recursive));
    // Written before each run: 1 lets the wipe enter dir/sub, 0 leaves it out and reports it.
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE(encreg::szBRecDirs, c.recursive, nullptr);
    const std::string a = m_dir.Write("a", "aaa"), b = m_dir.Write("b", "bbb");
    const std::string inFolder = m_dir.Write("dir/c.txt", "ccc"), nested = m_dir.Write("dir/sub/d.txt", "ddd");
    const CStringArray files = {a, b, m_dir.File("dir")};
    // A fresh port per case, so each case's boxes start from none.
    qm::platform::ScriptedUi ui;
    qm::platform::ScopedUi scope(ui);
    ui.QueueAnswer(IDYES);
    EXPECT_EQ(Proc(&files, 3, nullptr), 0);

    const std::string leftOut =
        m_dir.File("dir/sub") + ": a subfolder, not entered while the \"RECURSIVE DIRECTORIES\" setting is off";
    // a, b and dir/c.txt make 3; dir/sub/d.txt makes 4 when the setting is on.
    std::string question = "Are you sure you want to wipe " + std::string(c.nestedWiped ? "4" : "3") +
                           " file(s)?\n\n" + a + "\n" + b + "\n" + inFolder;
    question += c.nestedWiped ? "\n" + nested : "\n\nLeft as they are:\n" + leftOut;
    ASSERT_EQ(ui.Boxes().size(), c.nestedWiped ? 1u : 2u);
    EXPECT_EQ(ui.Boxes()[0].text, question);
    if (!c.nestedWiped) {
      EXPECT_EQ(ui.Boxes()[1].text, "These items were left as they are, not wiped:\n\n" + leftOut);
      EXPECT_EQ(ui.Boxes()[1].flags, MB_OK | MB_ICONWARNING);
      EXPECT_EQ(qmtest::ReadFile(nested), "ddd");
    }
    for (const std::string& file : {a, b, inFolder}) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_EQ(fs::exists(nested), !c.nestedWiped);
    // Removes what the case left of dir, so the next case creates it from nothing.
    fs::remove_all(m_dir.File("dir"));
  }
}

TEST_F(ProcTest, WipeNamesTenFilesAndCountsTheRest) {
  CStringArray files;
  std::string named;
  for (int i = 0; i < 13; ++i) {
    // Names f00 to f12; only the first ten go into the expected list.
    files.push_back(m_dir.Write("f" + std::string(i < 10 ? "0" : "") + std::to_string(i), "x"));
    if (i < 10) named += "\n" + files.back();
  }
  m_ui.QueueAnswer(IDNO);
  EXPECT_EQ(Proc(&files, 3, nullptr), 2);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  // 13 files, ten named, so 13 − 10 = 3 are counted at the end.
  EXPECT_EQ(m_ui.Boxes()[0].text, "Are you sure you want to wipe 13 file(s)?\n" + named + "\nand 3 more");
  for (const auto& file : files) EXPECT_TRUE(fs::exists(file)) << file;
}

// A file with another name is asked about on its own, before the wipe's
// question; No keeps the data both names show, Yes overwrites it.
TEST_F(ProcTest, WipeAsksBeforeOverwritingAFileWithHardLinks) {
  struct Case {
    int linkAnswer;
    bool wiped;
  } cases[] = {{IDNO, false}, {IDYES, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wiped);
    const std::string shared = m_dir.Write("shared", "shared data"), other = m_dir.File("other-name");
    const std::string plain = m_dir.Write("plain", "plain");
    // A second name for the same data, not in the list given to Proc.
    fs::create_hard_link(shared, other);
    const CStringArray files = {shared, plain};
    qm::platform::ScriptedUi ui;
    qm::platform::ScopedUi scope(ui);
    // The hard-link question comes first and takes the first queued answer; the wipe question
    // takes Yes.
    ui.QueueAnswer(c.linkAnswer);
    ui.QueueAnswer(IDYES);
    EXPECT_EQ(Proc(&files, 3, nullptr), 0);

    // A No adds a third box, the after-run report of what was kept.
    ASSERT_EQ(ui.Boxes().size(), c.wiped ? 2u : 3u);
    EXPECT_EQ(ui.Boxes()[0].text, shared + " has 2 names (hard links); wiping it overwrites the data all of them "
                                           "show. Wipe it?");
    EXPECT_EQ(ui.Boxes()[0].flags, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    const std::string kept = shared + ": it has 2 names (hard links) and was kept";
    EXPECT_EQ(ui.Boxes()[1].text, c.wiped ? "Are you sure you want to wipe 2 file(s)?\n\n" + shared + "\n" + plain
                                          : "Are you sure you want to wipe 1 file(s)?\n\n" + plain +
                                                "\n\nLeft as they are:\n" + kept);
    if (!c.wiped) {
      EXPECT_EQ(ui.Boxes()[2].text, "These items were left as they are, not wiped:\n\n" + kept);
    }
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_EQ(fs::exists(shared), !c.wiped);
    if (c.wiped) {
      // The wiped name is gone, so the other name is read to see whether the shared data was
      // overwritten.
      EXPECT_NE(qmtest::ReadFile(other), "shared data") << "the data was overwritten";
    } else {
      EXPECT_EQ(qmtest::ReadFile(shared), "shared data");
      EXPECT_EQ(qmtest::ReadFile(other), "shared data");
    }
    // Both names are removed, so the next case's create_hard_link does not meet an existing file.
    fs::remove(shared);
    fs::remove(other);
  }
}

TEST_F(ProcTest, WipeOfAPathThatNamesNothingAsksNothingAndSaysSo) {
  const std::string a = m_dir.Write("a", "aaa"), missing = m_dir.File("missing");
  const CStringArray files = {a, missing};
  // A path that names nothing is reported with no question, and the existing file stays untouched.
  EXPECT_EQ(Proc(&files, 3, nullptr), 0);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Cannot wipe file " + missing + ". No such file or directory");
  EXPECT_EQ(m_ui.Boxes()[0].flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(qmtest::ReadFile(a), "aaa");
}

TEST_F(ProcTest, TheFirstCallAfterInstallingOnlySetsUp) {
  // A byte named ft set to 1 is the just-installed marker; this call consumes it.
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE("ft", 1, nullptr);
  const CStringArray files = ThreeFiles();
  // Returns 0 without asking anything or wiping any file.
  EXPECT_EQ(Proc(&files, 3, nullptr), 0);
  EXPECT_TRUE(m_ui.Boxes().empty());
  for (const auto& file : files) EXPECT_TRUE(fs::exists(file)) << file;
  m_ui.QueueAnswer(IDNO);
  EXPECT_EQ(Proc(&files, 3, nullptr), 2) << "the marker is gone: the next call asks";
}

// An archive as the first path goes to the desktop's opener as one argument,
// never through a shell, and the rest of the list is left alone.
TEST_F(ProcTest, AnArchiveFirstIsHandedToTheDesktopsOpener) {
  qmtest::TempDir bin;
  const std::string record = m_dir.File("opened");
  // The fake opener writes its argument count and first argument to a .tmp file and renames it, so
  // the record appears whole or not at all.
  const std::string opener = bin.Write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record + ".tmp'\n"
                                                   "mv '" + record + ".tmp' '" + record + "'\n");
  ::chmod(opener.c_str(), 0755);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Puts the fake opener first on PATH; the old value is restored after the wait.
  setenv("PATH", (bin.Str() + ":" + oldPath).c_str(), 1);

  // The $(...) in the name would run touch if the path went through a shell.
  const std::string archive = m_dir.Write("my $(touch pwned) files.qma", "not really an archive");
  const std::string other = m_dir.Write("other.txt.qmp", "x");
  const CStringArray files = {archive, other};
  EXPECT_EQ(Proc(&files, 2, nullptr), 0);
  // The opener can run after Proc returns, so the test polls up to 500 × 10 ms = 5 s for the
  // record.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(qmtest::ReadFile(record), "1\n" + archive + "\n");
  EXPECT_FALSE(fs::exists(m_dir.File("pwned")));
  // Checked both in the temporary folder and in the current directory, where a shell's touch would
  // write.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_TRUE(m_ui.Boxes().empty());
}

}  // namespace

namespace {

// A failure before the run (the first file cannot be opened) reaches Proc's
// guard, which shows it; Proc still returns 0.
TEST_F(ProcTest, AFailureIsShownByTheGuard) {
  const CStringArray files = {m_dir.File("missing.qmp")};
  // Still 0, though the run never started.
  EXPECT_EQ(Proc(&files, 2, nullptr), 0);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  // Only that the message names the file is checked.
  EXPECT_NE(m_ui.Boxes()[0].text.find("missing.qmp"), std::string::npos) << m_ui.Boxes()[0].text;
}

}  // namespace
