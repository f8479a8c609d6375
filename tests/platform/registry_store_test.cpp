// The per-user store behind the registry calls: values persist in the
// settings file, names match without case, the calls return the Windows
// codes, concurrent writers keep each other's values, and a broken file is
// moved aside rather than overwritten.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/notices.h"
#include "platform/registry.h"
#include "support/recording_notices.h"
#include "support/test_env.h"

using namespace qm::platform;
namespace fs = std::filesystem;

namespace {

// The key path every test writes under, with backslash separators as in the Windows calls; one
// test reopens it spelled in upper case.
constexpr char kKey[] = "Software\\Tallowin Works\\Encryption";

// Lets unique_ptr call RegCloseKey when a Key leaves scope, so handles are closed even when an
// ASSERT returns early from a test.
struct KeyCloser {
  void operator()(RegKey* key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<RegKey, KeyCloser>;

// Fixture over ProfileTest, whose m_home gives each test its own home directory; every settings
// path below is derived from it.
class RegistryStore : public qmtest::ProfileTest {
 protected:
  // The store's warnings reach stderr as they do under `qm`.
  qm::platform::ScopedNotices m_notices{qm::platform::StandardStreams()};

  // The store's folder under the test home, for example /tmp/h/.config/quillmark when
  // m_home.Path() is /tmp/h.
  std::string ConfigDir() const { return (m_home.Path() / ".config" / "quillmark").string(); }
  std::string SettingsFile() const { return ConfigDir() + "/registry.reg"; }
  // Where a broken settings file was moved; empty when none was.
  std::string MovedAside() const {
    // rfind with position 0 tests for the prefix only; the first match in directory order is
    // returned, so the test that needs exactly one moved file counts them itself.
    for (const auto& entry : fs::directory_iterator(ConfigDir()))
      if (entry.path().filename().string().rfind("registry.reg.broken-", 0) == 0) return entry.path().string();
    return {};
  }

  // Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
  // value; on failure the returned Key holds nullptr.
  static Key Create(HKEY root, const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path, &key), ERROR_SUCCESS);
    return Key(key);
  }

  static void SetText(HKEY key, const char* name, const std::string& text) {
    // The size counts the terminating zero, so "abcdef" is stored as 7 bytes, the size the
    // small-buffer test expects back.
    ASSERT_EQ(RegSetValueEx(key, name, REG_SZ, text.c_str(), text.size() + 1), ERROR_SUCCESS);
  }

  static std::string QueryText(HKEY key, const char* name, long* rc = nullptr) {
    // 300 bytes holds every text these tests store; rc lets a caller tell a missing value from an
    // empty one, since both return an empty string.
    char buffer[300] = {};
    unsigned long size = sizeof buffer;
    long result = RegQueryValueEx(key, name, nullptr, buffer, &size);
    if (rc) *rc = result;
    return result == ERROR_SUCCESS ? std::string(buffer) : std::string();
  }
};

// Values are written inside a block so the handle is closed before the file on disk is inspected.
TEST_F(RegistryStore, ValuesPersistInTheSettingsFileWithTheirTypes) {
  {
    Key key = Create(HKEY_CURRENT_USER, kKey);
    // MODE is a single REG_BINARY byte; count holds the little-endian bytes of 3, which the file
    // shows as dword:00000003.
    const uint8_t mode = 3, count[4] = {3, 0, 0, 0};
    ASSERT_EQ(RegSetValueEx(key.get(), "MODE", REG_BINARY, &mode, 1), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key.get(), "WIPE ITERATIONS", REG_DWORD, count, 4), ERROR_SUCCESS);
    SetText(key.get(), "KEY FOLDER", "/home/a \"b\"\\");
  }
  const std::string text = qmtest::ReadFile(SettingsFile());
  // Position 0 in rfind makes this a check that the header is the very first line.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Tallowin Works\\Encryption]\n"), std::string::npos);
  EXPECT_NE(text.find("\"MODE\"=hex:03\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"WIPE ITERATIONS\"=dword:00000003\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"KEY FOLDER\"=\"/home/a \\\"b\\\"\\\\\"\n"), std::string::npos) << text;

  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, &raw), ERROR_SUCCESS);
  Key key(raw);
  uint32_t type = 0;
  unsigned long size = 0;
  // A null buffer asks only for type and size, and that succeeds instead of reporting more data.
  EXPECT_EQ(RegQueryValueEx(key.get(), "WIPE ITERATIONS", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(QueryText(key.get(), "KEY FOLDER"), "/home/a \"b\"\\");

  // The settings file must be readable by its owner only (0600) and its folder likewise (0700).
  struct stat st;
  ASSERT_EQ(::stat(SettingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(ConfigDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryStore, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  Key key = Create(HKEY_CURRENT_USER, kKey);
  SetText(key.get(), "Mode", "first");
  // Writing the same name in another case replaces the data but keeps the name as first spelled,
  // "Mode".
  SetText(key.get(), "MODE", "second");
  // The upper-case path finds the same key; the file must not gain a second section in the new
  // spelling.
  Key again = Create(HKEY_CURRENT_USER, "SOFTWARE\\TALLOWIN WORKS\\ENCRYPTION");
  EXPECT_EQ(QueryText(again.get(), "mode"), "second");
  const std::string text = qmtest::ReadFile(SettingsFile());
  EXPECT_NE(text.find("\"Mode\"=\"second\""), std::string::npos) << text;
  EXPECT_EQ(text.find("ENCRYPTION"), std::string::npos) << text;
}

TEST_F(RegistryStore, MissingKeysAndValuesAreErrorTwo) {
  HKEY key = nullptr;
  // Opening before any create fails and leaves the out handle null.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  Key created = Create(HKEY_CURRENT_USER, kKey);
  long rc = 0;
  QueryText(created.get(), "NOT THERE", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(created.get(), "NOT THERE"), ERROR_FILE_NOT_FOUND);

  SetText(created.get(), "GONE", "x");
  // Deletion matches names without case too: "gone" removes "GONE".
  EXPECT_EQ(RegDeleteValue(created.get(), "gone"), ERROR_SUCCESS);
  QueryText(created.get(), "GONE", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  // A parent of an existing key exists too.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tallowin Works", &key), ERROR_SUCCESS);
  // This handle is not wrapped in a Key, so it is closed by hand.
  RegCloseKey(key);
}

TEST_F(RegistryStore, SmallBufferGetsMoreDataAndTheSizeNeeded) {
  Key key = Create(HKEY_CURRENT_USER, kKey);
  SetText(key.get(), "TEXT", "abcdef");
  // The 'z' bytes show that a too-small read leaves the buffer untouched while size becomes the
  // bytes needed: 6 letters plus the zero.
  char buffer[4] = {'z', 'z', 'z', 'z'};
  unsigned long size = sizeof buffer;
  EXPECT_EQ(RegQueryValueEx(key.get(), "TEXT", nullptr, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(std::string(buffer, 4), "zzzz");
  // A null buffer with size 0 asks only for the size and succeeds.
  size = 0;
  EXPECT_EQ(RegQueryValueEx(key.get(), "TEXT", nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);
}

TEST_F(RegistryStore, RefusesBadArguments) {
  Key key = Create(HKEY_CURRENT_USER, kKey);
  const uint8_t bytes[4] = {};
  char buffer[8];
  HKEY out = nullptr;
  // Each call breaks one rule: a DWORD of other than 4 bytes, type 7, null data with a nonzero
  // size, a name containing a line break, a null size pointer, an empty path segment, a trailing
  // separator; a null handle gives ERROR_INVALID_HANDLE instead.
  EXPECT_EQ(RegSetValueEx(key.get(), "D", REG_DWORD, bytes, 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key.get(), "X", 7, bytes, 2), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key.get(), "X", REG_BINARY, nullptr, 2), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key.get(), "line\nbreak", REG_BINARY, bytes, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(key.get(), "X", nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "A\\\\B", &out), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "A\\", &out), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(nullptr, "X", REG_BINARY, bytes, 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

// Each process writes its own values many times over; a writer that did not
// re-read the file under the lock would drop the other's values.
TEST_F(RegistryStore, ConcurrentWritersKeepEachOthersValues) {
  // Each process writes 40 values; the index goes into the low byte, so it must stay below 256.
  constexpr int kWrites = 40;
  // Runs in both processes after the fork, each with its own handle; it returns a flag instead of
  // asserting because the child reports only through its exit status.
  auto writeAll = [](const char* prefix) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kKey, &key) != ERROR_SUCCESS) return false;
    bool ok = true;
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = prefix + std::to_string(i);
      const uint8_t count[4] = {uint8_t(i), 0, 0, 0};
      ok = ok && RegSetValueEx(key, name.c_str(), REG_DWORD, count, 4) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running atexit handlers or flushing stdio buffers it shares with
  // the parent.
  if (child == 0) ::_exit(writeAll("CHILD ") ? 0 : 1);
  const bool parentOk = writeAll("PARENT ");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(parentOk);

  // After both writers finish, all 80 names must hold their own index.
  Key key = Create(HKEY_CURRENT_USER, kKey);
  for (const char* prefix : {"CHILD ", "PARENT "}) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = prefix + std::to_string(i);
      uint32_t value = 0;
      unsigned long size = sizeof value;
      ASSERT_EQ(RegQueryValueEx(key.get(), name.c_str(), nullptr, &value, &size), ERROR_SUCCESS) << name;
      EXPECT_EQ(value, uint32_t(i));
    }
  }
  // No file with ".tmp-" in its name may be left in the folder once the writers are done.
  for (const auto& entry : fs::directory_iterator(ConfigDir()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(RegistryStore, BrokenFileIsMovedAsideAndTheStoreStartsEmpty) {
  // Plain text followed by raw control bytes, which must fail to parse as a settings file.
  const std::string garbage = "this is not a settings file\n\x01\x02";
  m_home.Write(".config/quillmark/registry.reg", garbage);

  // The fixture's notices go to the standard streams, so the warning is captured from stderr.
  testing::internal::CaptureStderr();
  HKEY raw = nullptr;
  const long rc = RegOpenKeyEx(HKEY_CURRENT_USER, kKey, &raw);
  const std::string err = testing::internal::GetCapturedStderr();
  // A file that cannot be parsed shows up as a missing key, not as a separate error code.
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);

  const std::string moved = MovedAside();
  ASSERT_FALSE(moved.empty());
  // The moved file keeps its bytes exactly.
  EXPECT_EQ(qmtest::ReadFile(moved), garbage);
  EXPECT_NE(err.find("warning: the settings file " + SettingsFile() + " could not be read and was moved to " +
                     moved + "; starting with default settings.\n"),
            std::string::npos)
      << err;

  // Later writes go to a new file and leave the moved copy untouched.
  Key key = Create(HKEY_CURRENT_USER, kKey);
  SetText(key.get(), "AFTER", "kept");
  EXPECT_EQ(QueryText(key.get(), "AFTER"), "kept");
  EXPECT_EQ(qmtest::ReadFile(moved), garbage);
}

// Under a window nobody reads stderr: the warning must reach whatever notice
// port the host installed, as one sentence, and nothing else.
TEST_F(RegistryStore, TheBrokenFileWarningGoesToTheInstalledNotices) {
  m_home.Write(".config/quillmark/registry.reg", "not a settings file\n");
  qmtest::RecordingNotices recording;
  // This scope overrides the fixture's stderr notices; stderr must stay empty, and the recorded
  // warning lacks the "warning: " prefix of the stderr form.
  const qm::platform::ScopedNotices scope(recording);
  testing::internal::CaptureStderr();
  HKEY raw = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, &raw), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string moved = MovedAside();
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(recording.warnings, std::vector<std::string>{"the settings file " + SettingsFile() +
                                                         " could not be read and was moved to " + moved +
                                                         "; starting with default settings."});
  EXPECT_TRUE(recording.output.empty());
}

TEST_F(RegistryStore, AWriteNeverReplacesABrokenFileInPlace) {
  {
    Key key = Create(HKEY_CURRENT_USER, kKey);
    SetText(key.get(), "BEFORE", "x");
  }
  // Replaces the valid file that holds BEFORE with a header followed by an unclosed section line.
  m_home.Write(".config/quillmark/registry.reg", "Windows Registry Editor Version 5.00\n[broken\n");
  HKEY raw = nullptr;
  testing::internal::CaptureStderr();
  // Creating the key succeeds against an empty store; the captured warning is discarded because
  // its text is checked in the tests above.
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, &raw), ERROR_SUCCESS);
  testing::internal::GetCapturedStderr();
  Key key(raw);
  int broken = 0;
  // Exactly one moved file must exist, and BEFORE must be gone from the new store.
  for (const auto& entry : fs::directory_iterator(ConfigDir()))
    broken += entry.path().filename().string().rfind("registry.reg.broken-", 0) == 0;
  EXPECT_EQ(broken, 1);
  long rc = 0;
  QueryText(key.get(), "BEFORE", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
}

// Points the installed classes file at a temporary file with two keys, and restores the previous
// path in TearDown so other tests see the setting unchanged.
class ClassesStore : public RegistryStore {
 protected:
  void SetUp() override {
    RegistryStore::SetUp();
    // SetInstalledClassesFile returns the path it replaces, which is kept for TearDown.
    m_previousInstalled = SetInstalledClassesFile(m_installed.Write("classes.reg",
                                              "Windows Registry Editor Version 5.00\n\n"
                                              "[HKEY_CLASSES_ROOT\\.qmp]\n@=\"Quillmark.EncryptedFile\"\n\n"
                                              "[HKEY_CLASSES_ROOT\\QMarkKeyFile\\DefaultIcon]\n"
                                              "@=\"/opt/quillmark/bin/keyfile.png\"\n"));
  }
  void TearDown() override {
    SetInstalledClassesFile(m_previousInstalled);
    RegistryStore::TearDown();
  }
  qmtest::TempDir m_installed;
  std::string m_previousInstalled;
};

TEST_F(ClassesStore, UserOverlayOverridesInstalledFileTypes) {
  // The user's file under the config folder maps .qmp to another handler and must win over the
  // installed one.
  m_home.Write(".config/quillmark/classes.reg",
               "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\.qmp]\n@=\"My.Handler\"\n");
  HKEY raw = nullptr;
  // Lookup ignores case: ".QMP" finds the .qmp key.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, ".QMP", &raw), ERROR_SUCCESS);
  Key qmp(raw);
  // nullptr and "" both name the key's default value, written as @ in the file.
  EXPECT_EQ(QueryText(qmp.get(), nullptr), "My.Handler");
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "QMarkKeyFile\\DefaultIcon", &raw), ERROR_SUCCESS);
  Key icon(raw);
  EXPECT_EQ(QueryText(icon.get(), ""), "/opt/quillmark/bin/keyfile.png");
  // A key present in neither file is not found.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, ".qma", &raw), ERROR_FILE_NOT_FOUND);
}

TEST_F(ClassesStore, WritesGoToTheOverlayAndInstalledValuesStay) {
  const std::string installedBefore = qmtest::ReadFile(m_installed.File("classes.reg"));
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "QMarkKeyFile\\DefaultIcon", &raw), ERROR_SUCCESS);
  Key icon(raw);
  // The write lands in the user's classes.reg; the installed file must stay byte for byte as it
  // was.
  SetText(icon.get(), "", "/home/me/icon.png");
  EXPECT_EQ(QueryText(icon.get(), nullptr), "/home/me/icon.png");
  EXPECT_NE(qmtest::ReadFile(ConfigDir() + "/classes.reg").find("@=\"/home/me/icon.png\""), std::string::npos);
  EXPECT_EQ(qmtest::ReadFile(m_installed.File("classes.reg")), installedBefore);

  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, ".qmp", &raw), ERROR_SUCCESS);
  Key qmp(raw);
  // The .qmp default exists only in the installed file, so deleting it is refused; the icon's
  // default now has a user copy, and deleting that copy shows the installed value again.
  EXPECT_EQ(RegDeleteValue(qmp.get(), nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(icon.get(), nullptr), ERROR_SUCCESS);  // the overlay's, uncovering the installed one
  EXPECT_EQ(QueryText(icon.get(), nullptr), "/opt/quillmark/bin/keyfile.png");
}

}  // namespace
