#include "engine/format/entry_format.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <vector>

#include "crypto/algorithm.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "progress/sink.h"

namespace qm::engine {

using platform::File;
using platform::SeekFrom;

namespace {

// Small enough to stay in the core's cache between the copy and the sum.
constexpr size_t kSumBuffer = 256 << 10;
// Below this a second thread costs more than it saves.
constexpr uint64_t kSplitThreshold = 8u << 20;

// Sums in buffers; `progress` is pumped after each buffer (on the calling
// thread only, so a helper passes none) and `stop` ends a helper early once
// the calling thread has been cancelled.
bool SumSerial(int fd, uint64_t offset, uint64_t length, uint32_t* sum, progress::Sink* progress,
               const std::atomic<bool>* stop) {
  std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(length, kSumBuffer)));
  uint32_t adler = 1;
  while (length > 0) {
    if (stop && stop->load(std::memory_order_relaxed)) return false;
    const size_t want = size_t(std::min<uint64_t>(length, buffer.size()));
    const ssize_t got = ::pread(fd, buffer.data(), want, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    adler = libdeflate_adler32(adler, buffer.data(), size_t(got));
    offset += uint64_t(got);
    length -= uint64_t(got);
    progress::PumpAndCheck(progress);
  }
  *sum = adler;
  return true;
}

// Exactly `size` bytes at `offset`; false on a failure or the file's end.
bool ReadAt(int fd, uint8_t* bytes, size_t size, int64_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, bytes + got, size - got, off_t(offset + int64_t(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

}  // namespace

ProtectedFields::ProtectedFields(CAlgorithm& cipher) : m_cipher(cipher), m_mode(cipher.Mode()) {
  m_cipher.Restart();
  // A mode switch keeps the cipher objects, so the OFB object starts from the IV.
  m_cipher.Configure(m_cipher.Algorithm(), crypto::MODE_OFB);
}

ProtectedFields::~ProtectedFields() { m_cipher.Configure(m_cipher.Algorithm(), m_mode); }

void ProtectedFields::Apply(uint8_t* data, size_t length) { m_cipher.EncryptTo(data, length, data); }

bool ChecksumRange(File& file, uint64_t offset, uint64_t length, uint32_t* sum, progress::Sink* progress) {
  if (!file.IsOpen() || !sum) return false;
  // The hint doubles the kernel's read-ahead; refusing it changes nothing.
  // A range of one piece or less is read whole at once and needs none.
  if (length > kPieceSize) ::posix_fadvise(file.Fd(), off_t(offset), off_t(length), POSIX_FADV_SEQUENTIAL);
  if (length < kSplitThreshold) return SumSerial(file.Fd(), offset, length, sum, progress, nullptr);
  // Adler-32 values of adjacent ranges combine, so the two halves are summed
  // side by side.
  const uint64_t half = length / 2;
  uint32_t second = 0;
  std::atomic<bool> stop{false};
  auto tail = std::async(std::launch::async, SumSerial, file.Fd(), offset + half, length - half, &second,
                         nullptr, &stop);
  uint32_t first = 0;
  bool firstRead = false;
  try {
    firstRead = SumSerial(file.Fd(), offset, half, &first, progress, nullptr);
  } catch (...) {
    stop = true;
    tail.wait();
    throw;
  }
  const bool secondRead = tail.get();
  if (!firstRead || !secondRead) return false;
  *sum = uint32_t(adler32_combine(first, second, z_off_t(length - half)));
  return true;
}

void AppendChecksum(File& file) {
  const int64_t start = file.Position();
  const int64_t end = file.Size();
  uint32_t sum = 0;
  if (start < 0 || end < start || !ChecksumRange(file, uint64_t(start), uint64_t(end - start), &sum))
    ThrowQM(QM_READ_FAILED, file.Path());
  uint8_t bytes[kChecksumSize];
  PutU32(bytes, sum);
  if (file.Seek(end, SeekFrom::Begin) != end || !file.WriteExact(bytes, sizeof bytes))
    ThrowQM(QM_WRITE_FAILED, file.Path());
}

bool VerifyChecksum(File& file, uint32_t totalLength, progress::Sink* progress) {
  return VerifyChecksumAt(file, file.Position(), totalLength, progress);
}

bool VerifyChecksumAt(File& file, int64_t start, uint32_t totalLength, progress::Sink* progress) {
  if (start < 0) return false;
  uint32_t sum = 0;
  uint8_t stored[kChecksumSize];
  // Positional reads only: the handle's position stays at the entry.
  const bool read = ChecksumRange(file, uint64_t(start), totalLength, &sum, progress) &&
                    ReadAt(file.Fd(), stored, sizeof stored, start + int64_t(totalLength));
  return read && GetU32(stored) == sum;
}

uint8_t ReadVersionOfFile(const std::string& path) {
  File file = File::Open(path, platform::Access::Read, platform::Share::ReadWrite,
                         platform::Disposition::OpenExisting);
  if (!file.IsOpen()) ThrowQM(QM_OPEN_FAILED, path);
  uint8_t version = 0;
  if (!file.ReadExact(&version, 1)) ThrowQM(QM_READ_FAILED, path);
  return version < kOldestVersion ? kRefusedVersion : version;
}

}  // namespace qm::engine
