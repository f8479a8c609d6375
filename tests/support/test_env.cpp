/*
 * Sets up temporary folders and a private HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR for a test,
 * restoring the old values afterwards. Small file and text helpers come with it.
 */
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace qmtest {

// create_directory returns false when the random name already exists, so the loop tries another
// name; other errors throw.
TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    m_path = fs::temp_directory_path() / ("qmtest-" + std::to_string(rd()));
    if (fs::create_directory(m_path)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files (key files) must become writable before removal.
  for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::end(it); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  fs::path p = m_path / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

// The mask drops the file type and set-id bits: a file of mode 0100600 gives 0600.
unsigned ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

// For example, "key of 48 bytes" becomes key_of_48_bytes.
std::string CaseName(const std::string& what) {
  std::string name = what;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// For example, 0600 becomes "0600".
std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

static bool Save(const char* name, std::string& value) {
  const char* v = std::getenv(name);
  if (v) value = v;
  return v != nullptr;
}

// A variable that was unset before is unset again, not left set to an empty string.
static void Restore(const char* name, bool had, const std::string& value) {
  if (had)
    setenv(name, value.c_str(), 1);
  else
    unsetenv(name);
}

// The old values are saved before they are overridden, so TearDown can put back exactly what was
// there.
void ProfileTest::SetUp() {
  m_hadHome = Save("HOME", m_oldHome);
  m_hadConfig = Save("XDG_CONFIG_HOME", m_oldConfig);
  m_hadRuntime = Save("XDG_RUNTIME_DIR", m_oldRuntime);
  setenv("HOME", m_home.Str().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (m_home.Path() / ".config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", m_runtime.Str().c_str(), 1);
}

void ProfileTest::TearDown() {
  Restore("HOME", m_hadHome, m_oldHome);
  Restore("XDG_CONFIG_HOME", m_hadConfig, m_oldConfig);
  Restore("XDG_RUNTIME_DIR", m_hadRuntime, m_oldRuntime);
}

}  // namespace qmtest
