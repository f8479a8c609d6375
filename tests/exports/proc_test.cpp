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
#include "platform/scripted_ui.h"
#include "qmprocs/qmprocs.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class ProcTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  std::vector<std::string> ThreeFiles() {
    return {m_dir.Write("a", "aaa"), m_dir.Write("b", "bbb"), m_dir.Write("c", "ccc")};
  }

  qmtest::TempDir m_dir;
  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scope{m_ui};
};

TEST_F(ProcTest, NoFilesIsNothingToDo) {
  const CStringArray empty;
  for (int command : {0, 2, 3, 30}) {
    EXPECT_EQ(Proc(nullptr, command, nullptr), 1) << command;
    EXPECT_EQ(Proc(&empty, command, nullptr), 1) << command;
  }
  EXPECT_TRUE(m_ui.Boxes().empty());
}

TEST_F(ProcTest, CommandsNotServedDoNothing) {
  const CStringArray files = ThreeFiles();
  for (int command : {4, 5, 24, 30}) EXPECT_EQ(Proc(&files, command, nullptr), 0) << command;
  EXPECT_TRUE(m_ui.Boxes().empty());
  for (const auto& file : files) EXPECT_EQ(qmtest::ReadFile(file).size(), 3u) << file;
}

TEST_F(ProcTest, WipeAsksFirstAndNoTouchesNothing) {
  const CStringArray files = ThreeFiles();
  m_ui.QueueAnswer(IDNO);
  EXPECT_EQ(Proc(&files, 3, nullptr), 2);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Are you sure you want to wipe 3 file(s)?");
  EXPECT_EQ(m_ui.Boxes()[0].caption, "Quillmark Wipe");
  EXPECT_EQ(m_ui.Boxes()[0].flags, MB_YESNO | MB_ICONWARNING);
  for (const auto& file : files) EXPECT_EQ(qmtest::ReadFile(file), std::string(3, fs::path(file).filename().string()[0]));
}

TEST_F(ProcTest, WipeAfterYesRemovesEveryFile) {
  const CStringArray files = ThreeFiles();
  m_ui.QueueAnswer(IDYES);
  EXPECT_EQ(Proc(&files, 3, nullptr), 0);
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_EQ(m_ui.Boxes().size(), 1u) << "no failure was shown";
}

TEST_F(ProcTest, TheFirstCallAfterInstallingOnlySetsUp) {
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE("ft", 1, nullptr);
  const CStringArray files = ThreeFiles();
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
  const std::string opener = bin.Write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record + ".tmp'\n"
                                                   "mv '" + record + ".tmp' '" + record + "'\n");
  ::chmod(opener.c_str(), 0755);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.Str() + ":" + oldPath).c_str(), 1);

  const std::string archive = m_dir.Write("my $(touch pwned) files.qma", "not really an archive");
  const std::string other = m_dir.Write("other.txt.qmp", "x");
  const CStringArray files = {archive, other};
  EXPECT_EQ(Proc(&files, 2, nullptr), 0);
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(qmtest::ReadFile(record), "1\n" + archive + "\n");
  EXPECT_FALSE(fs::exists(m_dir.File("pwned")));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_TRUE(m_ui.Boxes().empty());
}

}  // namespace

namespace {

// A failure before the run (the first file cannot be opened) reaches Proc's
// guard, which shows it; Proc still returns 0.
TEST_F(ProcTest, AFailureIsShownByTheGuard) {
  const CStringArray files = {m_dir.File("missing.qmp")};
  EXPECT_EQ(Proc(&files, 2, nullptr), 0);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_NE(m_ui.Boxes()[0].text.find("missing.qmp"), std::string::npos) << m_ui.Boxes()[0].text;
}

}  // namespace
