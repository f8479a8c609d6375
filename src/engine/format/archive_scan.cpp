#include "engine/format/archive_scan.h"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/format/entry_header.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "progress/sink.h"

namespace qm::engine {

namespace {

// Large enough that system calls cost little next to the copy (on a virtual
// machine a call costs several microseconds: 128 KiB pieces made the walk
// of a cached archive about a tenth slower than 384 KiB ones), small enough
// that a piece is still in the processor's second-level cache when it is
// summed.
constexpr size_t kPieceBytes = 384 << 10;

// The count read into `buffer`, or -1.
int64_t ReadPiece(int fd, std::vector<uint8_t>& buffer, uint64_t offset, size_t wanted) {
  size_t length = 0;
  while (length < wanted) {
    const ssize_t got = ::pread(fd, buffer.data() + length, wanted - length, off_t(offset + length));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    length += size_t(got);
  }
  return int64_t(length);
}

}  // namespace

ArchiveScan::ArchiveScan(platform::File& archive, uint64_t size, progress::Sink* progress)
    : m_archive(archive), m_size(size), m_progress(progress), m_buffer(kPieceBytes) {}

const uint8_t* ArchiveScan::Window(uint64_t offset, uint64_t want, size_t* available) {
  *available = 0;
  if (offset >= m_size) return m_buffer.data();
  want = std::min<uint64_t>(want, m_size - offset);
  if (offset < m_start || offset + want > m_start + m_length) {
    progress::PumpAndCheck(m_progress);
    const int64_t got =
        ReadPiece(m_archive.Fd(), m_buffer, offset, size_t(std::min<uint64_t>(kPieceBytes, m_size - offset)));
    if (got < 0) ThrowQM(QM_READ_FAILED, m_archive.Path());
    m_start = offset;
    m_length = size_t(got);
  }
  *available = size_t(m_start + m_length - offset);
  if (*available < want) *available = 0;
  return m_buffer.data() + (offset - m_start);
}

uint32_t ArchiveScan::SumRange(uint64_t offset, uint64_t length) {
  uint32_t sum = 1;
  while (length > 0) {
    // Whatever the piece in memory holds, so the walk never reads a byte twice.
    size_t available = 0;
    const uint8_t* bytes = Window(offset, 1, &available);
    if (available == 0) ThrowQM(QM_BAD_CHECKSUM);
    const size_t take = size_t(std::min<uint64_t>(available, length));
    sum = libdeflate_adler32(sum, bytes, take);
    offset += take;
    length -= take;
  }
  return sum;
}

uint32_t ArchiveScan::ReadEntry(CAlgorithm& cipher, uint64_t offset, EntryHeader& header) {
  size_t available = 0;
  const uint8_t* bytes = Window(offset, kMaxHeaderSize, &available);
  const uint32_t headerLength = ParseEntryHeader(cipher, bytes, available, header);
  const uint64_t end = offset + uint64_t(header.totalLength);
  if (header.totalLength < headerLength || end + kChecksumSize > m_size) ThrowQM(QM_BAD_CHECKSUM);
  const uint32_t sum = SumRange(offset, header.totalLength);
  const uint8_t* stored = Window(end, kChecksumSize, &available);
  if (available < kChecksumSize || GetU32(stored) != sum) ThrowQM(QM_BAD_CHECKSUM);
  return headerLength;
}

ArchiveWalk::ArchiveWalk(platform::File& archive, uint64_t size, CAlgorithm& cipher, progress::Sink* progress)
    : m_scan(archive, size, progress), m_cipher(cipher), m_size(size) {}

bool ArchiveWalk::Next() {
  if (m_next >= m_size) return false;
  m_offset = m_next;
  m_headerLength = m_scan.ReadEntry(m_cipher, m_offset, m_header);
  m_next = m_offset + uint64_t(m_header.totalLength) + kChecksumSize;
  return true;
}

}  // namespace qm::engine
