// Quick Encrypt with windows: the tray status for the run's length, whose
// Break stops it, and the dispatcher's entry.
#include "ui/quick_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "frame/qm_exception.h"
#include "qmprocs/qmprocs.h"
#include "ui_fixture.h"

// The dispatcher's entry, called directly with a file list and a command number. Per the last
// test's checks, command 7 writes the ".qmp" output beside the source and command 8 writes it into
// the folder stored as Quick Item 1.
extern "C" void qmui_Quick(const CStringArray* files, int command);

namespace {

namespace fs = std::filesystem;

class QuickWindowTest : public qmtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Both folders must exist before any run, because the tests check them with fs::is_empty,
    // which throws on a missing path instead of returning false.
    fs::create_directories(m_dir.File("out"));
    fs::create_directories(m_dir.File("keys"));
    // The key folder is set to keys/, so the Break test can prove that a cancelled run leaves no
    // key file there.
    CQMRegistry().WriteString(encreg::szKeyFolder, m_dir.File("keys").c_str(), nullptr);
    CQMRegistry().WriteBYTE(encreg::szBIntoSingle, 0, nullptr);
    CQMRegistry quick(HKEY_CURRENT_USER, encreg::szEncRegQuick);
    // Quick Item 1 is the destination folder that command 8 writes into. It is stored with a
    // trailing '/'.
    quick.WriteString("Quick Item 1", (m_dir.File("out") + "/").c_str(), nullptr);
    quick.WriteBYTE(qmQuickReg::szBNewKey, 1, nullptr);
  }
};

// Only a visible "trayWindow" counts. Returning nullptr when there is none lets the Break test
// check that the tray closed when the run ended.
QWidget* TrayWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "trayWindow" && widget->isVisible()) return widget;
  return nullptr;
}

TEST_F(QuickWindowTest, BreakFromTheTrayStopsTheRunWithNoPartialOutput) {
  // Wiping the originals is switched on here. The checks of a and b at the end then show that a
  // cancelled run does not touch its sources.
  CQMRegistry().WriteBYTE(encreg::szBWipeOriginal, 1, nullptr);
  // 3 << 20 is 3,145,728 bytes per file. The click below only lands if the run is still going when
  // the event loop processes the zero-delay timer.
  const std::string big(3 << 20, 'q');
  const std::string a = m_dir.Write("a.bin", big), b = m_dir.Write("b.bin", big);
  // This is the answer for the break confirmation. Its text is checked below, and it must be the
  // only box the run shows.
  m_ui.QueueAnswer(IDYES);
  bool clicked = false;
  // The first event the run lets through: Break, as the user would click it.
  QTimer::singleShot(0, [&] {
    // A zero-delay singleShot fires only once events are processed. The tray exists only while
    // RunQuickEncrypt runs, so the lambda finds it from inside the run's own event handling.
    if (QWidget* tray = TrayWindow()) {
      tray->findChild<QPushButton*>("breakButton")->click();
      clicked = true;
    }
  });

  const qm::ops::Outcome outcome = qm::ui::RunQuickEncrypt({a, b}, 8, qm::ui::TrayStatus::Place::Window);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(outcome.status, qm::ops::Status::Cancelled) << outcome.Message();
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text,
            "If you are doing operation with archive, it can become unreadable after breaking operation.\n"
            "Are you sure you want to break operation?");
  EXPECT_TRUE(fs::is_empty(m_dir.File("out")));
  EXPECT_TRUE(fs::is_empty(m_dir.File("keys")));
  EXPECT_EQ(qmtest::ReadFile(a), big);
  EXPECT_EQ(qmtest::ReadFile(b), big);
  EXPECT_EQ(TrayWindow(), nullptr) << "the tray status ends with the run";
}

// The dispatcher's guard reports what reaches it; the code it would report.
int GuardCode(const std::function<void()>& command) {
  // Runs the command and maps what it throws. A CQMException gives its Code(), any other
  // CException gives -2, and no exception gives 0. Delete is called on each caught exception
  // before returning.
  try {
    command();
  } catch (CException* failure) {
    auto* qm = dynamic_cast<CQMException*>(failure);
    const int code = qm ? qm->Code() : -2;
    failure->Delete();
    return code;
  }
  return 0;
}

TEST_F(QuickWindowTest, ABreakFromTheTrayReachesTheDispatcherAsCanceled) {
  const std::string a = m_dir.Write("a.bin", std::string(3 << 20, 'q'));
  const CStringArray files{a};
  m_ui.QueueAnswer(IDYES);
  bool clicked = false;
  QTimer::singleShot(0, [&] {
    if (QWidget* tray = TrayWindow()) {
      tray->findChild<QPushButton*>("breakButton")->click();
      clicked = true;
    }
  });
  EXPECT_EQ(GuardCode([&] { qmui_Quick(&files, 8); }), QM_CANCELED) << "the guard shows \"Operation canceled.\"";
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(fs::is_empty(m_dir.File("out")));

}

TEST_F(QuickWindowTest, DispatcherCommandsWriteOrReportTheirFailure) {
  const std::string a = m_dir.Write("in/a.txt", "alpha");
  const CStringArray files{a};
  qmui_Quick(&files, 7);
  EXPECT_TRUE(fs::exists(m_dir.File("in/a.txt.qmp")));
  qmui_Quick(&files, 8);
  EXPECT_TRUE(fs::exists(m_dir.File("out/a.txt.qmp")));

  // A destination that was never set goes to the dispatcher's guard.
  int code = -1;
  // The same mapping as GuardCode. The code stays -1 when nothing is thrown, so a call that
  // quietly succeeds fails the check.
  try {
    qmui_Quick(&files, 7 + 16);
  } catch (CException* failure) {
    auto* qm = dynamic_cast<CQMException*>(failure);
    code = qm ? qm->Code() : -2;
    failure->Delete();
  }
  EXPECT_EQ(code, 2);
}

}  // namespace
