#include "pipe_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "cli_common.h"

namespace qmcli {

namespace {

std::string TemporaryRoot() {
  const char* tmp = ::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::string Cause() { return std::strerror(errno); }

// A file in `folder` that no name reaches: O_TMPFILE where the file system
// has it, else a new file whose name is removed at once.
int NamelessFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string pattern = folder + "/spool-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

void WriteAll(int fd, const char* data, size_t size, const std::string& what) {
  while (size) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw Failure("cannot write " + what + ": " + Cause());
    data += wrote;
    size -= size_t(wrote);
  }
}

// Copies `in` from its position to its end into `out`.
void Copy(int in, int out, const std::string& from, const std::string& to) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Failure("cannot read " + from + ": " + Cause());
    if (got == 0) return;
    WriteAll(out, buffer.data(), size_t(got), to);
  }
}

}  // namespace

PrivateFolder::PrivateFolder(const std::string& parent) {
  m_path = (parent.empty() ? TemporaryRoot() : parent) + "/qm-pipe-XXXXXX";
  if (!::mkdtemp(m_path.data()))  // mkdtemp makes it 0700
    throw Failure("cannot create a private folder in " + (parent.empty() ? TemporaryRoot() : parent) + ": " +
                  Cause());
}

PrivateFolder::~PrivateFolder() {
  // Only this process writes here; what a failed run left is removed too.
  if (DIR* dir = ::opendir(m_path.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::closedir(dir);
  }
  ::rmdir(m_path.c_str());
}

StdinSpool::StdinSpool() {
  m_fd = NamelessFile(TemporaryRoot());
  if (m_fd < 0) throw Failure("cannot create a temporary file in " + TemporaryRoot() + ": " + Cause());
  Copy(STDIN_FILENO, m_fd, "standard input", "the temporary copy of standard input");
  if (::lseek(m_fd, 0, SEEK_SET) != 0) throw Failure("cannot read back standard input: " + Cause());
}

StdinSpool::~StdinSpool() {
  if (m_fd >= 0) ::close(m_fd);
}

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void MoveToStandardOutput(const std::string& path) {
  // A reader that goes away ends the copy with an error, not the process,
  // so the private folder is still removed.
  ::signal(SIGPIPE, SIG_IGN);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw Failure("cannot read " + path + ": " + Cause());
  ::unlink(path.c_str());
  try {
    Copy(fd, STDOUT_FILENO, "the decrypted data", "standard output");
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

}  // namespace qmcli
