#include "platform/private_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

namespace qm::platform {

namespace {

constexpr int kNameAttempts = 100;
constexpr size_t kSuffixLength = 12;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// The kernel's random bytes are drawn for many names at once: a run over
// many files names a temporary for each. The bytes stay in this process's
// memory, where nobody who could plant a file can read them, and each is
// handed out once; a child made by fork draws its own.
class RandomPool {
 public:
  RandomPool() {
    ::pthread_atfork([] { Pool().m_lock.lock(); }, [] { Pool().m_lock.unlock(); },
                     [] {
                       Pool().Forget();
                       Pool().m_lock.unlock();
                     });
  }

  // Never destroyed: a fork late in the process's end still finds it.
  static RandomPool& Pool() {
    static RandomPool* const pool = new RandomPool;
    return *pool;
  }

  void Take(uint8_t* out, size_t count) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_used + count > sizeof m_bytes) Refill();
    std::memcpy(out, m_bytes + m_used, count);
    // Handed-out bytes are not kept.
    std::memset(m_bytes + m_used, 0, count);
    m_used += count;
  }

 private:
  void Forget() {
    std::memset(m_bytes, 0, sizeof m_bytes);
    m_used = sizeof m_bytes;
  }

  void Refill() {
    size_t got = 0;
    while (got < sizeof m_bytes) {
      const ssize_t n = ::getrandom(m_bytes + got, sizeof m_bytes - got, 0);
      if (n < 0 && errno == EINTR) continue;
      // Without the kernel's generator there is no safe name to offer.
      if (n <= 0) std::terminate();
      got += size_t(n);
    }
    m_used = 0;
  }

  std::mutex m_lock;
  uint8_t m_bytes[kSuffixLength * 64] = {};
  size_t m_used = sizeof m_bytes;
};

// 0666 less the umask, from the kernel's status text; 0644 when it cannot
// be read.
unsigned ReadNewFileMode() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0644;
  char text[4096];
  size_t length = 0;
  for (;;) {
    const ssize_t n = ::read(fd, text + length, sizeof text - 1 - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += size_t(n);
    if (length == sizeof text - 1) break;
  }
  ::close(fd);
  text[length] = '\0';
  const char* line = std::strstr(text, "\nUmask:");
  if (!line) return 0644;
  char* end = nullptr;
  const unsigned long mask = std::strtoul(line + 7, &end, 8);
  if (end == line + 7) return 0644;
  return 0666u & ~unsigned(mask);
}

// Open runs, and the mode read for them (-1: not yet).
std::atomic<int> g_modeRuns{0};
std::atomic<int> g_runMode{-1};

}  // namespace

NewFileModeRun::NewFileModeRun() { g_modeRuns.fetch_add(1); }

NewFileModeRun::~NewFileModeRun() {
  if (g_modeRuns.fetch_sub(1) == 1) g_runMode.store(-1);
}

std::string UnpredictableSuffix() {
  uint8_t bytes[kSuffixLength];
  RandomPool::Pool().Take(bytes, sizeof bytes);
  std::string suffix(kSuffixLength, 'a');
  // 36 letters: the small bias of the modulo costs less than a bit in all.
  for (size_t i = 0; i < kSuffixLength; ++i) suffix[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  return suffix;
}

int CreatePrivateFile(const std::string& prefix, std::string& path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = prefix + UnpredictableSuffix();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      // A umask wider than usual must not leave the file open to others, nor
      // a narrower one keep its owner out.
      ::fchmod(fd, 0600);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

unsigned NewFileMode() {
  // Reading the umask through umask() would change it for every thread for
  // a moment; the kernel also shows it in the status text.
  if (g_modeRuns.load() == 0) return ReadNewFileMode();
  const int kept = g_runMode.load();
  if (kept >= 0) return unsigned(kept);
  const unsigned mode = ReadNewFileMode();
  g_runMode.store(int(mode));
  return mode;
}

unsigned PermissionBits(int fd) {
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0) return kDoubtfulMode;
  return status.st_mode & 0777;
}

unsigned PermissionBits(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return kDoubtfulMode;
  return status.st_mode & 0777;
}

bool NarrowMode(int fd, unsigned allowed) {
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0) return false;
  const mode_t narrowed = status.st_mode & 07777 & ~mode_t(~allowed & 0777);
  return narrowed == (status.st_mode & 07777) || ::fchmod(fd, narrowed) == 0;
}

}  // namespace qm::platform
