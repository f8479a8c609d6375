// The desktop program as the desktop starts it, on a profile that never ran
// it: the icon opens Preferences, the first start writes the file managers'
// menus once, and the install puts Dolphin's menu for every user where
// Dolphin looks.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/desktop_menus.h"
#include "config/value_names.h"
#include "platform/rz_registry.h"
#include "support/test_env.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class FirstStart : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "QT_QPA_PLATFORM"}) {
      const char* value = std::getenv(name);
      m_saved.emplace_back(name, value ? value : "");
    }
    setenv("XDG_DATA_HOME", (m_home.Path() / ".local/share").c_str(), 1);
    // No system menus or actions: what the user gets is the program's doing.
    setenv("XDG_DATA_DIRS", m_system.Str().c_str(), 1);
    setenv("XDG_CONFIG_DIRS", m_system.Str().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : m_saved) setenv(name.c_str(), value.c_str(), 1);
    ProfileTest::TearDown();
  }

  // Starts quillmark with `args`; its process id.
  static pid_t Start(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(QM_QUILLMARK)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, QM_QUILLMARK, nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }
  // Its exit status, or -1 when it was still running after `seconds`.
  static int Wait(pid_t pid, int seconds) {
    for (int i = 0;; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      if (i >= seconds * 20) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  static void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  static bool HasSetting(const char* name) {
    char probe[8];
    unsigned long size = sizeof probe, error = 0;
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).ReadString(name, probe, &size, &error);
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_INVALID_HANDLE;
  }

  std::string Dolphin() const { return m_home.Str() + "/.local/share/kio/servicemenus/quillmark.desktop"; }
  std::string Nautilus() const { return m_home.Str() + "/.local/share/nautilus/scripts/Quillmark/Encrypt"; }
  std::string Thunar() const { return m_home.Str() + "/.config/Thunar/uca.xml"; }

  qmtest::TempDir m_system;
  std::vector<std::pair<std::string, std::string>> m_saved;
};

// The desktop entry runs `quillmark` with nothing to work on: it must stay
// open with Preferences (whose first page reads the cipher setting) rather
// than print its usage and end.
TEST_F(FirstStart, TheIconOpensPreferencesAndTheFirstStartWritesTheMenus) {
  ASSERT_FALSE(HasSetting(encreg::szBMode));
  const pid_t pid = Start({});
  int status = -1;
  for (int i = 0; i < 30 * 20 && !HasSetting(encreg::szBMode); ++i) {
    if ((status = Wait(pid, 0)) >= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(status, -1) << "quillmark ended with " << status << " instead of showing Preferences";
  EXPECT_TRUE(HasSetting(encreg::szBMode)) << "the Algorithms page was never read";
  EXPECT_EQ(Wait(pid, 0), -1) << "Preferences stays open until the user closes it";
  Stop(pid);

  EXPECT_TRUE(fs::exists(Dolphin()));
  EXPECT_TRUE(fs::exists(Nautilus()));
  EXPECT_NE(qmtest::ReadFile(Thunar()).find("<unique-id>quillmark-encrypt</unique-id>"), std::string::npos);
}

// Once per profile: after the first start the user's removals stand; the
// menus come back only from the settings or `quillmark menus`.
TEST_F(FirstStart, AMenuTheUserRemovedStaysRemoved) {
  // `decrypt` with no files has nothing to do and shows no window.
  EXPECT_EQ(Wait(Start({"decrypt"}), 30), 1);
  ASSERT_TRUE(fs::exists(Dolphin()));
  ASSERT_TRUE(fs::exists(Nautilus()));
  const std::string keyFolder = m_home.Str() + "/Documents/QMKeys/";
  char folder[260] = {};
  unsigned long size = sizeof folder;
  EXPECT_TRUE(CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).ReadString(encreg::szKeyFolder, folder, &size, nullptr));
  EXPECT_EQ(folder, keyFolder) << "Quick Encrypt has a key folder from the start";
  EXPECT_EQ(fs::status(keyFolder).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

  fs::remove(Dolphin());
  EXPECT_EQ(Wait(Start({"decrypt"}), 30), 1);
  EXPECT_FALSE(fs::exists(Dolphin()));
  EXPECT_TRUE(fs::exists(Nautilus()));
}

// Dolphin looks in share/kio/servicemenus of every data folder, the user's
// first, and takes one file per name: the package's menu must be there under
// the name the user's own file has, and say what the user's would by default.
TEST(Install, TheSystemDolphinMenuIsWhereDolphinLooks) {
  if (!QM_INSTALL_RULES) GTEST_SKIP() << "this tree has no install rules";
  qmtest::TempDir prefix;
  const std::string command = std::string("\"") + QM_CMAKE + "\" --install \"" + QM_BUILD_DIR +
                              "\" --component file_manager_menus --prefix \"" + prefix.Str() + "\" >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string installed = prefix.File("share/kio/servicemenus/quillmark.desktop");
  ASSERT_TRUE(fs::exists(installed));
  EXPECT_EQ(qmtest::ReadFile(installed), qm::config::SystemDolphinMenu());
}

}  // namespace
