#pragma once
// Fixtures shared by the test programs: a private home and configuration
// folder for each test, and temporary folders that clean up after themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qmtest {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::string Str() const { return m_path.string(); }
  // Path of `name` inside the folder.
  std::string File(const std::string& name) const { return (m_path / name).string(); }
  // Writes `bytes` to `name` (creating folders on the way) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path m_path;
};

std::string ReadFile(const std::string& path);
// The permission bits of `path` (a failed stat fails the test), and as four
// octal digits for messages.
unsigned ModeOf(const std::string& path);
std::string Octal(unsigned mode);
// A parameterised case's description as a test name: letters and digits
// kept, everything else an underscore.
std::string CaseName(const std::string& what);

// Points HOME and XDG_CONFIG_HOME at a private folder for the test's length,
// so settings and key rings never touch the real profile, and
// XDG_RUNTIME_DIR at another, so a session key manager a test starts is its
// own and never the user's.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TempDir m_home, m_runtime;
  std::string m_oldHome, m_oldConfig, m_oldRuntime;
  bool m_hadHome = false, m_hadConfig = false, m_hadRuntime = false;
};

}  // namespace qmtest
