#include "exports/window_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/fresh_process.h"

namespace {

// Each of the first two runs in a process of its own, so that it meets a
// library whose windows have not been loaded yet.
TEST(WindowBridge, LoadsTheWindowsBesideTheLibraryAndRunsThemOffscreen) {
  if (!qmtest::InFreshProcess()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_NE(qm::exports::WindowSymbol("qmui_EnsureApplication"), nullptr);
  EXPECT_TRUE(qm::exports::WindowsAvailable());
  EXPECT_TRUE(qm::exports::WindowsAvailable()) << "a second call finds the same application";
}

TEST(WindowBridge, WithoutADisplayTheWindowsAreRefusedWithOneLine) {
  if (!qmtest::InFreshProcess()) return;
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(qm::exports::WindowsAvailable());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
}

TEST(WindowBridge, AMissingNameIsNullAndSaysWhich) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(qm::exports::WindowSymbol("qmui_NoSuchWindow"), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("qmui_NoSuchWindow"), std::string::npos);
}

}  // namespace
