// Exports 10-12 as a host program meets them: through the library alone,
// which loads the windows on the first call.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/wait.h>
#include <string>

#include "qmprocs/qmprocs.h"
#include "support/fresh_process.h"
#include "support/test_env.h"

namespace {

TEST(KeyDialogExports, AreReachableByNumber) {
  EXPECT_EQ(QMGetOrdinal(10), reinterpret_cast<void*>(&QMEnterKey));
  EXPECT_EQ(QMGetOrdinal(11), reinterpret_cast<void*>(&QMDecryptKeyPrompt));
  EXPECT_EQ(QMGetOrdinal(12), reinterpret_cast<void*>(&QMEnterPassphrase));
}

// In a process of its own, so that it meets a library whose windows were
// never loaded.
class KeyDialogExportsOffscreen : public qmtest::ProfileTest {};

TEST_F(KeyDialogExportsOffscreen, ACancelledDialogReturnsZeroAndLeavesTheBlock) {
  if (!qmtest::InFreshProcess()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QMKeyInfo info;
  std::memset(&info, 0x42, sizeof info);
  info.length = 5;
  const QMKeyInfo before = info;
  // The library makes the application on the first call; the answer is
  // queued on it and runs once the dialog's loop does.
  bool answered = false;
  auto cancel = [&answered] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Quillmark: Enter Passphrase"));
    auto* button = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(button, nullptr);
    button->click();
    answered = true;
  };
  ASSERT_EQ(QApplication::instance(), nullptr);
  // Make the application through the library with a call that shows nothing.
  EXPECT_EQ(QMEnterPassphrase(nullptr), 0);
  ASSERT_NE(QApplication::instance(), nullptr);
  QTimer::singleShot(0, cancel);
  EXPECT_EQ(QMEnterPassphrase(&info), 0);
  EXPECT_TRUE(answered);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

// The C host, run with no display for each export: 0, the block as it was,
// one line on standard error, and the host carries on.
TEST(KeyDialogExportsFromC, WithoutADisplayEachReturnsZeroAfterOneLine) {
  qmtest::TempDir dir;
  for (const char* which : {"enter-key", "decrypt-key", "passphrase"}) {
    SCOPED_TRACE(which);
    const std::string out = dir.File(std::string(which) + ".out");
    const std::string err = dir.File(std::string(which) + ".err");
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                                QM_C_KEY_HOST + " " + which + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the host was not aborted";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(qmtest::ReadFile(out), "0 unchanged\n");
    const std::string text = qmtest::ReadFile(err);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("no display"), std::string::npos) << text;
  }
}

}  // namespace
