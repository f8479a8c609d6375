#include "platform/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/notices.h"
#include "platform/registry.h"
#include "platform/paths.h"

namespace qm::platform {

namespace {

long CodeFromErrno(int error, long fallback) {
  return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED : fallback;
}

// Creates the folder and any missing parents, each private to the user.
bool EnsureFolder(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() {
    if (m_fd >= 0) ::close(m_fd);
  }

  // `operation` is LOCK_SH or LOCK_EX; a held lock is converted.
  bool Take(const std::string& path, int operation) {
    if (m_fd < 0) m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) return false;
    while (::flock(m_fd, operation) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Reads the whole file; a missing one gives an empty text.
long ReadAll(const std::string& path, std::string* text) {
  text->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : CodeFromErrno(errno, ERROR_CANTREAD);
  struct stat st;
  long rc = ERROR_SUCCESS;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    rc = ERROR_CANTREAD;
  } else {
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        rc = ERROR_CANTREAD;
        break;
      }
      text->append(buffer, size_t(n));
    }
  }
  ::close(fd);
  return rc;
}

bool WriteFully(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Renames the file to "<path>.broken-<time>" without replacing an earlier
// one; returns the new path, or empty with errno set.
std::string MoveAside(const std::string& path) {
  const std::string base = path + ".broken-" + Timestamp();
  for (int n = 1; n < 100; ++n) {
    std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EEXIST) continue;
    // File systems without the no-replace flag: check first, then rename.
    if (errno != EINVAL || ::access(target.c_str(), F_OK) == 0) return {};
    if (::rename(path.c_str(), target.c_str()) == 0) return target;
    return {};
  }
  errno = EEXIST;
  return {};
}

// Moves an unreadable settings file out of the way and warns about it.
// Returns false when the file had to stay where it is; that is said once per
// process, as every later read meets the same file.
bool RecoverBrokenFile(const std::string& path) {
  std::string moved = MoveAside(path);
  if (moved.empty()) {
    const int error = errno;
    static std::atomic<bool> s_reported{false};
    if (!s_reported.exchange(true))
      Notices().Warning("the settings file " + path + " could not be read and could not be moved aside (" +
                        std::strerror(error) + "); using default settings and leaving the file as it is.");
    return false;
  }
  Notices().Warning("the settings file " + path + " could not be read and was moved to " + moved +
                    "; starting with default settings.");
  return true;
}

}  // namespace

RegFile::RegFile(std::string path, std::string lockPath, std::string root)
    : m_path(std::move(path)), m_lockPath(std::move(lockPath)), m_root(std::move(root)) {}

long RegFile::Load(RegDocument* doc) const {
  *doc = RegDocument(m_root);
  if (m_path.empty()) return ERROR_SUCCESS;
  FileLock lock;
  // Without a lock file (a read-only or missing folder) reading is still
  // safe: writers replace the file in one rename.
  lock.Take(m_lockPath, LOCK_SH);
  std::string text, error;
  long rc = ReadAll(m_path, &text);
  if (rc != ERROR_SUCCESS || ParseRegText(text, doc, &error)) return rc;
  // Only a writer's lock makes sure the file is not being replaced while it
  // is moved aside; the contents are judged again under it.
  if (lock.Held() && !lock.Take(m_lockPath, LOCK_EX)) return ERROR_CANTREAD;
  *doc = RegDocument(m_root);
  return ReadLocked(doc, true);
}

// Reads and parses under a lock the caller holds; a broken file is moved
// aside and gives an empty document. `tolerateStuck`: a broken file that
// cannot be moved still counts as read (as empty).
long RegFile::ReadLocked(RegDocument* doc, bool tolerateStuck) const {
  std::string text, error;
  long rc = ReadAll(m_path, &text);
  if (rc != ERROR_SUCCESS || ParseRegText(text, doc, &error)) return rc;
  *doc = RegDocument(m_root);
  return RecoverBrokenFile(m_path) || tolerateStuck ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

long RegFile::Update(const Change& change) const {
  if (m_path.empty()) return ERROR_CANTWRITE;
  if (!EnsureFolder(FolderToOpen(m_path))) return CodeFromErrno(errno, ERROR_CANTWRITE);
  FileLock lock;
  if (!lock.Take(m_lockPath, LOCK_EX)) return CodeFromErrno(errno, ERROR_CANTWRITE);
  RegDocument doc(m_root);
  long rc = ReadLocked(&doc, false);
  if (rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  rc = change(doc, &changed);
  if (rc != ERROR_SUCCESS || !changed) return rc;
  return WriteAtomically(FormatRegText(doc));
}

long RegFile::WriteAtomically(const std::string& text) const {
  std::string temp = m_path + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return CodeFromErrno(errno, ERROR_CANTWRITE);
  bool written = WriteFully(fd, text) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written || ::rename(temp.c_str(), m_path.c_str()) != 0) {
    if (written) error = errno;
    ::unlink(temp.c_str());
    return CodeFromErrno(error, ERROR_CANTWRITE);
  }
  // The rename itself must reach the disk too, or a crash could bring back
  // the old file.
  int folder = ::open(FolderToOpen(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return ERROR_SUCCESS;
}

long LoadReadOnlyRegFile(const std::string& path, RegDocument* doc) {
  std::string text, error;
  long rc = ReadAll(path, &text);
  if (rc == ERROR_SUCCESS && !ParseRegText(text, doc, &error)) {
    *doc = RegDocument(doc->Root());
    static std::atomic<bool> s_reported{false};
    if (!s_reported.exchange(true))
      Notices().Warning("the file types file " + path + " could not be read (" + error + "); it is ignored.");
  }
  return rc;
}

}  // namespace qm::platform
