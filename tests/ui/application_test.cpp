/*
 * Checks that EnsureApplication refuses to make a Qt application when no display can be found,
 * printing exactly one line that says so, and that with the offscreen platform it makes one widget
 * application and hands back the same instance on later calls. Each test returns early unless it
 * runs in a fresh process, because an application made once outlives the test that made it.
 */
#include "ui/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/fresh_process.h"

namespace {

// Each runs in a process of its own, so the first call below meets a process
// without an application.
TEST(EnsureApplication, WithoutADisplayItFailsWithOneLineAndMakesNoApplication) {
  if (!qmtest::InFreshProcess()) return;
  // With none of these three set, no platform or display is left to choose, which is the failing
  // case under test.
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(qm::ui::EnsureApplication());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(QApplication::instance(), nullptr);
}

TEST(EnsureApplication, MakesOneApplicationAndKeepsIt) {
  if (!qmtest::InFreshProcess()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_TRUE(qm::ui::EnsureApplication());
  QCoreApplication* first = QApplication::instance();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(qobject_cast<QApplication*>(first), nullptr) << "windows need a widget application";
  EXPECT_TRUE(qm::ui::EnsureApplication());
  EXPECT_EQ(QApplication::instance(), first);
}

}  // namespace
