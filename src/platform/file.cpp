#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/disk_io.h"
#include "platform/file_times.h"
#include "platform/system_error.h"

namespace qm::platform {

static_assert(sizeof(off_t) == 8, "files over 4 GiB need 64-bit offsets");

namespace {

// Share modes are kept as shared open-file-description locks on marker bytes
// far past any real data: every handle marks each access it holds and each
// access it denies. These locks belong to the open file description, so two
// handles in one process see each other just as two processes do.
constexpr off_t kTop = std::numeric_limits<off_t>::max();
constexpr off_t kReaderByte = kTop - 1;
constexpr off_t kWriterByte = kTop - 2;
constexpr off_t kDenyReadByte = kTop - 3;
constexpr off_t kDenyWriteByte = kTop - 4;

bool Has(unsigned set, unsigned bit) { return (set & bit) != 0; }

struct flock MarkerLock(short type, off_t byte) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

// A file system without record locks cannot carry share modes; the open then
// goes ahead unguarded rather than failing every time.
bool LocksUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

// The marker bytes lie side by side, the reader's highest; bit i of a set
// stands for the byte kReaderByte - i, so each run of set bits is one range
// of adjacent bytes, marked or probed in one call.
constexpr unsigned kReaderBit = 1, kWriterBit = 2, kDenyReadBit = 4, kDenyWriteBit = 8;
static_assert(kWriterByte == kReaderByte - 1 && kDenyReadByte == kReaderByte - 2 &&
              kDenyWriteByte == kReaderByte - 3);

template <typename OnRange>
bool EachRange(unsigned set, OnRange onRange) {
  for (unsigned first = 0; first < 4; ++first) {
    if (!Has(set, 1u << first)) continue;
    unsigned last = first;
    while (last + 1 < 4 && Has(set, 1u << (last + 1))) ++last;
    if (!onRange(kReaderByte - off_t(last), off_t(last - first + 1))) return false;
    first = last;
  }
  return true;
}

struct flock MarkerLock(short type, off_t start, off_t length) {
  struct flock lock = MarkerLock(type, start);
  lock.l_len = length;
  return lock;
}

bool AnyHeldByOthers(int fd, unsigned set) {
  return !EachRange(set, [&](off_t start, off_t length) {
    struct flock probe = MarkerLock(F_WRLCK, start, length);
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return true;
    return probe.l_type == F_UNLCK;
  });
}

// Marks first and checks afterwards, with no exclusive section: two openers
// racing each other both see the other's marks, so at worst both are refused
// and never both admitted. Read-only handles cannot take write locks, which
// is why an exclusive guard byte is not used. A handle opened for writing
// alone (a file its owner may write but not read) cannot take read locks: it
// leaves no marks of its own but still honours everyone else's. A file this
// open created (O_EXCL) had no other holder to check for: its marks are all
// it needs.
int ClaimShare(int fd, Access access, Share share, bool canMark, bool created) {
  const unsigned a = static_cast<unsigned>(access);
  const unsigned s = static_cast<unsigned>(share);
  unsigned marks = 0;
  if (Has(a, 1)) marks |= kReaderBit;
  if (Has(a, 2)) marks |= kWriterBit;
  if (!Has(s, 1)) marks |= kDenyReadBit;
  if (!Has(s, 2)) marks |= kDenyWriteBit;
  if (canMark) {
    int error = 0;
    const bool marked = EachRange(marks, [&](off_t start, off_t length) {
      struct flock lock = MarkerLock(F_RDLCK, start, length);
      if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
      error = LocksUnsupported(errno) ? 0 : errno;
      return false;
    });
    if (!marked) return error;
  }
  if (created) return 0;
  // Each access wanted meets the others' denial of it, each denial the
  // others' access.
  unsigned checks = 0;
  if (Has(a, 1)) checks |= kDenyReadBit;
  if (Has(a, 2)) checks |= kDenyWriteBit;
  if (!Has(s, 1)) checks |= kReaderBit;
  if (!Has(s, 2)) checks |= kWriterBit;
  return AnyHeldByOthers(fd, checks) ? EBUSY : 0;
}

int OpenFlags(Access access, Disposition disposition) {
  // Writers also open for reading: the share markers are read locks.
  int flags = O_CLOEXEC | O_NOCTTY | (access == Access::Read ? O_RDONLY : O_RDWR);
  switch (disposition) {
    case Disposition::CreateNew: return flags | O_CREAT | O_EXCL;
    case Disposition::CreateAlways:
    case Disposition::OpenAlways: return flags | O_CREAT;
    case Disposition::OpenExisting:
    case Disposition::TruncateExisting: return flags;
  }
  return -1;
}

mode_t CreationMode(uint32_t attributes, bool privateMode) {
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (privateMode) return readOnly ? 0400 : 0600;
  return readOnly ? 0444 : 0666;
}

// Checks the opened object and brings it into the state the caller asked for;
// returns 0 or an errno value. `created`: this open made the file (O_EXCL), a
// regular file with the creation mode, which is private already when asked.
int Prepare(int fd, Access access, Share share, Disposition disposition, bool privateMode, bool canMark,
            bool created) {
  if (created) return ClaimShare(fd, access, share, canMark, true);
  struct stat status;
  if (::fstat(fd, &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (const int error = ClaimShare(fd, access, share, canMark, false)) return error;
  // Content meant to stay private must not land in a file others can read.
  if (privateMode && (status.st_mode & 077) != 0 && access != Access::Read &&
      ::fchmod(fd, status.st_mode & 0700) != 0)
    return errno;
  const bool truncate =
      disposition == Disposition::CreateAlways || disposition == Disposition::TruncateExisting;
  if (truncate && ::ftruncate(fd, 0) != 0) return errno;
  return 0;
}

}  // namespace

File File::Open(const std::string& path, Access access, Share share, Disposition disposition,
                uint32_t attributes, bool privateMode) {
  return OpenIn(AT_FDCWD, path, path, 0, access, share, disposition, attributes, privateMode);
}

File File::OpenAt(int folder, const std::string& name, const std::string& path, Access access, Share share,
                  Disposition disposition, uint32_t attributes, bool privateMode) {
  return OpenIn(folder, name, path, O_NOFOLLOW, access, share, disposition, attributes, privateMode);
}

File File::OpenIn(int folder, const std::string& name, const std::string& path, int extraFlags, Access access,
                  Share share, Disposition disposition, uint32_t attributes, bool privateMode) {
  File file;
  const int flags = OpenFlags(access, disposition);
  const bool truncates =
      disposition == Disposition::CreateAlways || disposition == Disposition::TruncateExisting;
  if (name.empty() || flags < 0 || (truncates && access == Access::Read)) {
    SetLastError(EINVAL);
    return file;
  }
  // Truncation waits until the share check has passed, so a refused open
  // leaves the other holder's data alone.
  int fd = ::openat(folder, name.c_str(), flags | extraFlags, CreationMode(attributes, privateMode));
  // Writers open for reading too, for their share marks; a file that may be
  // written but not read is still opened for the writing asked for.
  bool canMark = true;
  if (fd < 0 && errno == EACCES && access == Access::Write) {
    fd = ::openat(folder, name.c_str(), (flags & ~O_ACCMODE) | O_WRONLY | extraFlags,
                  CreationMode(attributes, privateMode));
    canMark = false;
  }
  if (fd < 0) {
    SaveErrno();
    return file;
  }
  const bool created = disposition == Disposition::CreateNew;
  if (const int error = Prepare(fd, access, share, disposition, privateMode, canMark, created)) {
    ::close(fd);
    SetLastError(error);
    return file;
  }
  file.m_fd = fd;
  file.m_path = path;
  return file;
}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : m_fd(other.m_fd),
      m_path(std::move(other.m_path)),
      m_writeError(other.m_writeError),
      m_limited(other.m_limited),
      m_room(other.m_room) {
  other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    m_path = std::move(other.m_path);
    m_writeError = other.m_writeError;
    m_limited = other.m_limited;
    m_room = other.m_room;
    other.m_fd = -1;
  }
  return *this;
}

File File::Adopt(int fd, const std::string& path) {
  File file;
  file.m_fd = fd;
  file.m_path = path;
  return file;
}

void File::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_path.clear();
}

bool File::Read(void* buffer, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (m_fd < 0 || (!buffer && size)) {
    SetLastError(m_fd < 0 ? EBADF : EINVAL);
    return false;
  }
  char* bytes = static_cast<char*>(buffer);
  uint32_t total = 0;
  while (total < size) {
    const ssize_t n = ::read(m_fd, bytes + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SaveErrno();
      if (done) *done = total;
      return false;
    }
    if (n == 0) break;  // end of file
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return true;
}

bool File::Write(const void* buffer, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (m_fd < 0 || (!buffer && size)) {
    SetLastError(m_fd < 0 ? EBADF : EINVAL);
    return false;
  }
  const char* bytes = static_cast<const char*>(buffer);
  const uint32_t asked = size;
  if (m_limited) {
    if (size > m_room) size = uint32_t(m_room);
    m_room -= size;
  }
  uint32_t total = 0;
  while (total < size) {
    const ssize_t n = Disk().Write(m_fd, bytes + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      m_writeError = SaveErrno();
      if (done) *done = total;
      return false;
    }
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = asked;
  return true;
}

bool File::ReadExact(void* buffer, size_t size) {
  char* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const uint32_t piece = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    uint32_t done = 0;
    if (!Read(bytes, piece, &done)) return false;
    if (done < piece) {
      SetLastError(kErrorEndedEarly);
      return false;
    }
    bytes += done;
    size -= done;
  }
  return true;
}

bool File::WriteExact(const void* buffer, size_t size) {
  const char* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    const uint32_t piece = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    if (!Write(bytes, piece, nullptr)) return false;
    bytes += piece;
    size -= piece;
  }
  return true;
}

int64_t File::Seek(int64_t offset, SeekFrom from) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const int index = static_cast<int>(from);
  if (index < 0 || index > 2) {
    SetLastError(EINVAL);
    return -1;
  }
  const off_t position = ::lseek(m_fd, offset, kWhence[index]);
  if (position < 0) SaveErrno();
  return position;
}

int64_t File::Position() { return Seek(0, SeekFrom::Current); }

int64_t File::Size() {
  struct stat status;
  if (::fstat(m_fd, &status) != 0) {
    SaveErrno();
    return -1;
  }
  return status.st_size;
}

bool File::Truncate() {
  const int64_t position = Position();
  if (position < 0) return false;
  if (Disk().Truncate(m_fd, position) != 0) {
    SaveErrno();
    return false;
  }
  return true;
}

bool File::Flush() {
  if (Disk().DataSync(m_fd) != 0) {
    SaveErrno();
    return false;
  }
  return true;
}

bool File::GetTimes(FileTimes* times) {
  if (!times) {
    SetLastError(EINVAL);
    return false;
  }
  struct statx status;
  if (::statx(m_fd, "", AT_EMPTY_PATH, kStatxTimesMask, &status) != 0) {
    SaveErrno();
    return false;
  }
  *times = TimesFromStatx(status);
  return true;
}

bool File::SetTimes(const FILETIME* lastAccess, const FILETIME* lastWrite) {
  struct timespec stamps[2];
  const FILETIME* given[2] = {lastAccess, lastWrite};
  for (int i = 0; i < 2; ++i) {
    stamps[i].tv_sec = 0;
    stamps[i].tv_nsec = UTIME_OMIT;
    if (!given[i]) continue;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    UnixFromFileTime(*given[i], &seconds, &nanoseconds);
    stamps[i].tv_sec = seconds;
    stamps[i].tv_nsec = nanoseconds;
  }
  if (::futimens(m_fd, stamps) != 0) {
    SaveErrno();
    return false;
  }
  return true;
}

}  // namespace qm::platform
