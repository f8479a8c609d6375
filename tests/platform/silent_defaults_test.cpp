// What the library does when no host installed a port: it decides nothing
// for the user and asks nothing.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/notices.h"
#include "platform/ui_port.h"
#include "support/doubles/scripted_ui.h"
#include "support/recording_notices.h"

using namespace qm::platform;

namespace {

TEST(DefaultUi, TakesTheSafeAnswerCancelsEveryDialogAndPrintsNothing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // SafeAnswer's own table is checked with the scripted port's unanswered boxes.
  for (unsigned flags : {MB_OK | MB_ICONERROR, MB_OKCANCEL, MB_YESNO | MB_ICONWARNING, MB_YESNOCANCEL})
    EXPECT_EQ(Ui().MessageBox(nullptr, "Replace?", "Quillmark", flags), SafeAnswer(flags)) << flags;

  std::string path = "start", folder = "f";
  Secret passphrase("unchanged", 9);
  EXPECT_FALSE(Ui().SaveAs(nullptr, {}, path));
  EXPECT_FALSE(Ui().OpenFile(nullptr, {}, path));
  EXPECT_FALSE(Ui().BrowseFolder(nullptr, "Folder", folder));
  EXPECT_FALSE(Ui().AskPassphrase("Passphrase: ", true, passphrase));
  Ui().ShowHelp("/qmhelp/prefgen.htm");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(path, "start");
  EXPECT_EQ(folder, "f");
  EXPECT_TRUE(passphrase == Secret("unchanged", 9));
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

// Without a port of the host's the notices reach the standard streams where
// they always went: the account on stdout byte for byte, warnings on stderr
// behind the program name; an installed port takes them instead.
TEST(DefaultNotices, GoToTheStandardStreamsUntilAPortIsInstalled) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Notices().Output("/tmp/a.txt...");
  Notices().Flush();
  Notices().Output("\nError deleting /tmp/a.txt: ");
  Notices().Output("Permission denied\n");
  Notices().Warning("the settings file /x could not be read; starting with default settings.");
  qmtest::RecordingNotices outer, inner;
  {
    ScopedNotices a(outer);
    Notices().Output("one\n");
    {
      ScopedNotices b(inner);
      Notices().Warning("two");
    }
    Notices().Output("three\n");
  }
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "/tmp/a.txt...\nError deleting /tmp/a.txt: Permission denied\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "test_platform: warning: the settings file /x could not be read; starting with default settings.\n");
  EXPECT_EQ(outer.output, "one\nthree\n");
  EXPECT_TRUE(outer.warnings.empty());
  EXPECT_EQ(inner.warnings, std::vector<std::string>{"two"});
}

TEST(ScriptedUi, APassphraseTooLongForASecretIsACancel) {
  ScriptedUi ui;
  ui.QueuePassphrase(std::string(Secret::kCapacity, 'p'));
  ui.QueuePassphrase(std::string(Secret::kCapacity + 1, 'p'));
  Secret passphrase("kept", 4);
  EXPECT_TRUE(ui.AskPassphrase("Passphrase: ", false, passphrase));
  EXPECT_EQ(passphrase.size(), Secret::kCapacity);
  passphrase.Assign("kept");
  EXPECT_FALSE(ui.AskPassphrase("Passphrase: ", false, passphrase));
  EXPECT_TRUE(passphrase == Secret("kept", 4));
  EXPECT_EQ(ui.Unused(), 0u);
}

}  // namespace
