/*
 * Gives every fuzz target and the seed generator one private temporary folder per process, removed
 * at exit. Setup makes the folder, points HOME, the XDG folders and PATH at empty folders inside
 * it, and installs a disk whose syncs do nothing and a notice port that drops every message.
 * Before each input, a target calls FreshWork to empty the work folder inside that root, writes
 * its input with WriteFile, and can inspect what the run left with FilesBelow or ReadFile. A
 * failed property goes through Fail, which prints and aborts so the fuzzer records a crash.
 * InstallFixedKeyRings writes into the root's home folder, so it needs Setup to have run first.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/value_names.h"
#include "platform/disk_io.h"
#include "platform/notices.h"
#include "platform/rz_registry.h"

namespace qmfuzz {

namespace fs = std::filesystem;

namespace {

// Durability is the journal tests' business; here a sync would only make
// every input that reaches one a thousand times slower.
class NoSyncDisk final : public qm::platform::DiskIo {
 public:
  // Both syncs report 0 without touching the disk.
  int DataSync(int) override { return 0; }
  int SyncFolder(const std::string&) override { return 0; }
};

// Drops output, flushes and warnings so the targets' runs do not fill the fuzzer's log.
class QuietNotices final : public qm::platform::NoticePort {
 public:
  void Output(std::string_view) override {}
  void Flush() override {}
  void Warning(std::string_view) override {}
};

// Both stay empty until Setup runs; an empty root is what makes Setup idempotent and RemoveRoot a
// no-op.
std::string g_root;
std::string g_work;

void RemoveRoot() {
  // Runs at exit, where a removal error has nowhere to be reported.
  std::error_code ignored;
  if (!g_root.empty()) fs::remove_all(g_root, ignored);
}

std::string MakeFolder(const std::string& path) {
  // The root is new from mkdtemp, so a name that already exists means the harness itself is
  // broken; 0700 keeps the folders owner-only.
  if (::mkdir(path.c_str(), 0700) != 0) Fail("cannot make " + path);
  return path;
}

}  // namespace

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz property failed: %s\n", what.c_str());
  // The message is flushed before abort, which does not flush stdio; abort rather than exit makes
  // the fuzzer keep the input as a crash.
  std::fflush(stderr);
  std::abort();
}

void Setup() {
  if (!g_root.empty()) return;
  std::string pattern = (fs::temp_directory_path() / "qmfuzz.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the folder it made.
  if (!::mkdtemp(pattern.data())) Fail("cannot make the private folder");
  g_root = pattern;
  std::atexit(RemoveRoot);
  ::setenv("HOME", MakeFolder(g_root + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", MakeFolder(g_root + "/config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", MakeFolder(g_root + "/run").c_str(), 1);
  ::unsetenv("MAIL");
  // Nothing a target runs may start another program (opening an archive's
  // entry hands it to the desktop's opener): an empty search path.
  ::setenv("PATH", MakeFolder(g_root + "/bin").c_str(), 1);
  g_work = MakeFolder(g_root + "/work");
  // Static, so the pointers handed to the platform outlive every target call.
  static NoSyncDisk disk;
  qm::platform::SetDisk(&disk);
  static QuietNotices notices;
  qm::platform::SetNotices(&notices);
}

const std::string& Root() { return g_root; }

const std::string& FreshWork() {
  std::error_code error;
  // Removes each child rather than the folder, so the returned path stays the same from input to
  // input; a failed removal sets error and ends in Fail.
  for (const auto& entry : fs::directory_iterator(g_work, error)) fs::remove_all(entry.path(), error);
  if (error) Fail("cannot empty the work folder: " + error.message());
  return g_work;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // fwrite is skipped for size 0 so an empty file is still created; fclose is checked because a
  // buffered write can fail only there.
  if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
    Fail("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  WriteFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string rather than failing.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // Iteration errors are ignored, so an unreadable folder yields fewer names; the sort lets
  // callers compare against a fixed sorted vector such as {"key.qmk", "plain.qma"}.
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string FixedKeyFile() { return std::string(QM_FUZZ_KEYS) + "/fixed.qmk"; }

void InstallFixedKeyRings() {
  const std::string publicRing = g_root + "/home/public.qpk";
  const std::string privateRing = g_root + "/home/private.qsk";
  // The rings are copied into the root rather than used in place, so a target that rewrites a ring
  // changes only the copy.
  WriteFile(publicRing, ReadFile(std::string(QM_FUZZ_KEYS) + "/public.qpk"));
  WriteFile(privateRing, ReadFile(std::string(QM_FUZZ_KEYS) + "/private.qsk"));
  ::chmod(privateRing.c_str(), 0600);
  CRegistry settings(HKEY_CURRENT_USER, encreg::szEncReg);
  if (!settings.WriteString(encreg::szFilePK, publicRing.c_str(), nullptr) ||
      !settings.WriteString(encreg::szFileSK, privateRing.c_str(), nullptr))
    Fail("cannot point the settings at the key rings");
}

}  // namespace qmfuzz
