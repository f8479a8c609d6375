/*
 * Tests the progress window that a decrypt run reports through, and the tray status shown while
 * work goes on. Each decrypt test encrypts files, removes the plain copies, then runs DecryptFiles
 * inside ProgressWindow::Run with the window as both progress sink and view. Cancel is clicked
 * from a valueChanged handler on the file bar, so the click lands while a file is half done. The
 * fixture's m_ui records each message box and replies with the next queued answer, which decides
 * whether the run breaks.
 */
#include "ui/progress_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <algorithm>
#include <filesystem>

#include "operations/wipe_operation.h"
#include "ui/commands.h"
#include "ui/tray_status.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;



// Adds a decrypt helper and a mid-file cancel hook to the window fixture; m_clicked is shared
// between the hook and the tests that check it.
class ProgressWindowTest : public qmtest::WindowTest {
 protected:
  // Decrypts `paths` through `window`, as the dispatcher's decrypt command does.
  qm::ops::Outcome Decrypt(qm::ui::ProgressWindow& window, const std::vector<std::string>& paths) {
    qm::ops::DecryptRequest request;
    request.paths = paths;
    // The key prompt gets the fixture's passphrase, so no dialog asks for one.
    request.askKey = GivesPassphrase();
    request.progress = &window;
    request.view = &window;
    qm::ops::Outcome outcome;
    // outcome is read right after Run returns, so Run must have finished the lambda by then.
    window.Run([&] { outcome = qm::ops::DecryptFiles(request); });
    return outcome;
  }

  // Clicks the window's Cancel once its file bar has moved: in the middle
  // of a file, while the engine is working.
  void CancelMidFile(qm::ui::ProgressWindow& window) {
    auto* bar = window.findChild<QProgressBar*>("fileBar");
    auto* cancel = window.findChild<QPushButton*>("cancelButton");
    ASSERT_TRUE(bar && cancel);
    // The handler is tied to the window's lifetime and fires on every value change; the checks
    // inside pick the first strictly partial value.
    QObject::connect(bar, &QProgressBar::valueChanged, &window, [this, bar, cancel](int value) {
      // Zero and the bar's maximum are the start and end of a file, so only a value between them
      // counts as mid-file; m_clicked makes the click happen once per test.
      if (value > 0 && value < bar->maximum() && !m_clicked) {
        m_clicked = true;
        cancel->click();
      }
    });
  }

  bool m_clicked = false;
};

TEST_F(ProgressWindowTest, CountsEachFileAndClosesAfterTheLast) {
  // The 200000-byte middle file makes the per-file bar move while the list still counts files one
  // by one.
  const auto encrypted = EncryptAndRemove(
      {m_dir.Write("a.txt", "alpha"), m_dir.Write("b.txt", std::string(200000, 'b')), m_dir.Write("c.txt", "gamma")});
  qm::ui::ProgressWindow window(nullptr, "Decrypting...");
  // Visibility is recorded with each count text, to show the window is still open when the last
  // count appears.
  std::vector<std::pair<std::string, bool>> shown;  // count text, window visible
  QObject::connect(&window, &qm::ui::ProgressWindow::CountShown, [&](const QString& text) {
    shown.emplace_back(text.toStdString(), window.isVisible());
  });
  const qm::ops::Outcome outcome = Decrypt(window, encrypted);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();

  const std::vector<std::pair<std::string, bool>> expected = {
      {"1 of 3 files have been processed", true},
      {"2 of 3 files have been processed", true},
      {"3 of 3 files have been processed", true}};
  EXPECT_EQ(shown, expected);
  // Together with the last recorded pair, this shows the window closes only after "3 of 3" has
  // been shown.
  EXPECT_FALSE(window.isVisible()) << "closed itself after the last file";
  // The title stays fixed while the action text passed to the constructor goes to the actionText
  // label.
  EXPECT_EQ(window.windowTitle(), "Quillmark is working...");
  EXPECT_EQ(window.findChild<QLabel*>("actionText")->text(), "Decrypting...");
  // The list bar ends on the number of files done, 3 here.
  EXPECT_EQ(window.findChild<QProgressBar*>("listBar")->value(), 3);
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("b.txt")), std::string(200000, 'b'));
  // A run that is not cancelled raises no message box.
  EXPECT_TRUE(m_ui.Boxes().empty());
}

TEST_F(ProgressWindowTest, CancelBreaksTheRunAndLeavesNoOutput) {
  // 4 << 20 is 4,194,304 bytes, big enough that the file bar reports values between 0 and its
  // maximum, so the cancel hook can fire.
  const auto encrypted = EncryptAndRemove({m_dir.Write("big.bin", std::string(4 << 20, 'x')),
                                           m_dir.Write("later.txt", "never reached")});
  qm::ui::ProgressWindow window(nullptr, "Decrypting...");
  CancelMidFile(window);
  // IDYES answers the "Break operation?" question that the Cancel click raises.
  m_ui.QueueAnswer(IDYES);
  const qm::ops::Outcome outcome = Decrypt(window, encrypted);

  EXPECT_TRUE(m_clicked);
  EXPECT_TRUE(window.BreakRequested());
  EXPECT_FALSE(outcome.Ok());
  // At least one box: the break question comes first, and the failed run may report further boxes
  // after it.
  ASSERT_GE(m_ui.Boxes().size(), 1u);
  const auto& question = m_ui.Boxes().front();
  EXPECT_EQ(question.text, "Break operation?");
  EXPECT_EQ(question.caption, "Cancel");
  EXPECT_EQ(question.flags, MB_YESNO | MB_ICONQUESTION);
  // Nothing but the two encrypted files: no output, no partial or temporary file.
  std::vector<std::string> left;
  // The directory's names are gathered and sorted so the comparison does not depend on iteration
  // order.
  for (const auto& entry : fs::directory_iterator(m_dir.Path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"big.bin.qmp", "later.txt.qmp"}));
  EXPECT_FALSE(window.isVisible());
}

TEST_F(ProgressWindowTest, NoToTheBreakQuestionLetsTheRunGoOn) {
  const std::string content(4 << 20, 'y');
  const auto encrypted = EncryptAndRemove({m_dir.Write("big.bin", content)});
  qm::ui::ProgressWindow window(nullptr, "Decrypting...");
  CancelMidFile(window);
  // IDNO declines the break, so the run carries on to the end.
  m_ui.QueueAnswer(IDNO);
  const qm::ops::Outcome outcome = Decrypt(window, encrypted);

  EXPECT_TRUE(m_clicked);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  EXPECT_FALSE(window.BreakRequested());
  // Exactly one box: declining leaves no error to report.
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes().front().text, "Break operation?");
  // The 4 MiB file decrypts in full despite the Cancel click.
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("big.bin")), content);
  EXPECT_EQ(window.findChild<QLabel*>("countText")->text(), "1 of 1 files have been processed");
}

TEST_F(ProgressWindowTest, WipeRunsItsListThroughTheWindow) {
  const std::vector<std::string> files = {m_dir.Write("one", "1111"), m_dir.Write("two", "2222")};
  m_ui.QueueAnswer(IDYES);
  // RunWipe builds its own progress window; the queued IDYES answers the question it raises before
  // wiping.
  const qm::ops::Outcome outcome = qm::ui::RunWipe(files);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  // done counts the files wiped, 2 here.
  EXPECT_EQ(outcome.done, 2u);
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(ProgressWindowTest, TheLongPathIsElidedToTheLabelsWidth) {
  qm::ui::ProgressWindow window(nullptr, "Wiping...");
  // The window is shown so the label has a real width to elide against.
  window.show();
  // About 430 characters, far more than a label in a window of at most 600 pixels can show.
  const std::string path = "/home/user/" + std::string(400, 'd') + "/last-name.txt";
  window.ShowLabel(path);
  auto* label = window.findChild<qm::ui::ElidedLabel*>("pathText");
  ASSERT_NE(label, nullptr);
  // The full path is kept for FullText while ShownText holds the shortened form.
  EXPECT_EQ(label->FullText().toStdString(), path);
  const QString shown = label->ShownText();
  EXPECT_LT(shown.size(), qsizetype(path.size()));
  // U+2026 is the horizontal ellipsis that marks the cut.
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
  EXPECT_LE(window.width(), 600) << "a long path does not widen the window";
}

// The tray's break question, from its menu item or, without a notification
// area, from its small window's button.
TEST_F(ProgressWindowTest, TrayBreaksOnlyAfterYes) {
  // The same text is expected from both break paths below.
  const char* kQuestion =
      "If you are doing operation with archive, it can become unreadable after breaking operation.\n"
      "Are you sure you want to break operation?";
  // IDNO first, then IDYES; each pass builds a fresh tray so breaks starts at zero.
  for (const int answer : {IDNO, IDYES}) {
    int breaks = 0;
    // Place::Window asks for the small window in place of a tray icon, so its button can be
    // clicked whatever the desktop offers.
    qm::ui::TrayStatus tray([&] { ++breaks; }, qm::ui::TrayStatus::Place::Window);
    ASSERT_NE(tray.Window(), nullptr);
    EXPECT_TRUE(tray.Window()->isVisible());
    EXPECT_EQ(tray.Window()->findChild<QLabel*>("workingText")->text(), "Quillmark is working...");
    EXPECT_EQ(tray.BreakAction()->text(), "Break current operation");

    // One answer is queued for each of the two break paths in this pass.
    m_ui.QueueAnswer(answer);
    tray.BreakAction()->trigger();
    m_ui.QueueAnswer(answer);
    tray.Window()->findChild<QPushButton*>("breakButton")->click();
    // Yes runs the callback once per path, 2 in all; No runs it never.
    EXPECT_EQ(breaks, answer == IDYES ? 2 : 0);
  }
  // Two passes of two questions each give 4 boxes.
  ASSERT_EQ(m_ui.Boxes().size(), 4u);
  for (const auto& box : m_ui.Boxes()) {
    EXPECT_EQ(box.text, kQuestion);
    EXPECT_EQ(box.caption, "Quillmark");
    EXPECT_EQ(box.flags, MB_YESNO | MB_ICONWARNING);
  }
}

TEST_F(ProgressWindowTest, WithoutANotificationAreaTheWindowStandsIn) {
  // With no place given, the tray picks the icon when a notification area exists and the window
  // otherwise.
  qm::ui::TrayStatus tray([] {});
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    ASSERT_NE(tray.Icon(), nullptr);
    EXPECT_EQ(tray.Icon()->toolTip(), "Quillmark is working...");
    // The break action is the first entry of the icon's context menu.
    EXPECT_EQ(tray.Icon()->contextMenu()->actions().front(), tray.BreakAction());
  } else {
    EXPECT_EQ(tray.Icon(), nullptr);
    ASSERT_NE(tray.Window(), nullptr);
    EXPECT_TRUE(tray.Window()->isVisible());
  }
}

}  // namespace
