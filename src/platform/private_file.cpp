#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>

namespace qm::platform {

namespace {

constexpr int kNameAttempts = 100;
constexpr size_t kSuffixLength = 12;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string UnpredictableSuffix() {
  uint8_t bytes[kSuffixLength];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // Without the kernel's generator there is no safe name to offer.
    if (n <= 0) std::terminate();
    got += size_t(n);
  }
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
  // a moment; the kernel also shows it here.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return 0666u & ~unsigned(std::stoul(line.substr(6), nullptr, 8));
      } catch (...) {
        break;
      }
    }
  }
  return 0644;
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
