#include "engine/format/archive_salvage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/format/entry_header.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "progress/sink.h"

namespace qm::engine {

namespace {

// The search reads this much at a time: large enough that system calls cost
// little next to memmem's pass, the same size as the walk's own piece.
constexpr size_t kSearchPiece = 384 << 10;
// A candidate's mark sits this far into its header; the bytes up to the
// mark's end must be in the same piece.
constexpr size_t kMarkEnd = kOffsetSalt + kArchiveMarkSize;

// Damage shows as a checksum mismatch or as a version byte that is not
// ours; anything else (a failed read, a cancel) is no finding of the walk.
bool IsDamage(CException* failure) {
  auto* qm = dynamic_cast<CQMException*>(failure);
  return qm && (qm->Code() == QM_BAD_CHECKSUM || qm->Code() == QM_NEWER_VERSION);
}

}  // namespace

SalvageWalk::SalvageWalk(platform::File& archive, uint64_t size, CAlgorithm& cipher, const uint8_t* mark,
                         progress::Sink* progress)
    : m_scan(archive, size, progress), m_archive(archive), m_cipher(cipher), m_size(size), m_progress(progress),
      m_piece(kSearchPiece) {
  std::memcpy(m_mark, mark, sizeof m_mark);
}

bool SalvageWalk::TryEntry(uint64_t offset) {
  try {
    m_headerLength = m_scan.ReadEntry(m_cipher, offset, m_header);
  } catch (CException* failure) {
    if (!IsDamage(failure)) throw;
    failure->Delete();
    return false;
  }
  m_offset = offset;
  return true;
}

size_t SalvageWalk::ReadPiece(uint64_t offset) {
  progress::PumpAndCheck(m_progress);
  const size_t wanted = size_t(std::min<uint64_t>(m_piece.size(), m_size - offset));
  size_t length = 0;
  while (length < wanted) {
    const ssize_t got = ::pread(m_archive.Fd(), m_piece.data() + length, wanted - length, off_t(offset + length));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowQM(QM_READ_FAILED, m_archive.Path());
    if (got == 0) break;
    length += size_t(got);
  }
  return length;
}

bool SalvageWalk::HeaderSurvives(uint64_t offset, std::string& name, uint64_t& end) {
  uint8_t bytes[kMaxHeaderSize];
  size_t available = 0;
  const size_t wanted = size_t(std::min<uint64_t>(sizeof bytes, m_size - offset));
  while (available < wanted) {
    const ssize_t got = ::pread(m_archive.Fd(), bytes + available, wanted - available, off_t(offset + available));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowQM(QM_READ_FAILED, m_archive.Path());
    if (got == 0) break;
    available += size_t(got);
  }
  if (available < kMarkEnd || std::memcmp(bytes + kOffsetSalt, m_mark, sizeof m_mark) != 0) return false;
  EntryHeader header;
  try {
    ParseEntryHeader(m_cipher, bytes, available, header);
  } catch (CException* failure) {
    if (!IsDamage(failure)) throw;
    failure->Delete();
    return false;
  }
  name = header.name;
  end = offset + uint64_t(header.totalLength) + kChecksumSize;
  return true;
}

uint64_t SalvageWalk::FindNext(uint64_t from) {
  // Damaged entries back to back each search from their own start; the
  // first search's answer holds for every later start up to it.
  if (m_searchedFrom <= from && from <= m_searchFound) {
    if (m_searchFound < m_size && !TryEntry(m_searchFound)) ThrowQM(QM_READ_FAILED, m_archive.Path());
    return m_searchFound;
  }
  m_searchedFrom = from;
  m_searchFound = Search(from);
  return m_searchFound;
}

uint64_t SalvageWalk::Search(uint64_t from) {
  uint64_t start = from;
  while (start < m_size && m_size - start >= kMarkEnd) {
    const size_t length = ReadPiece(start);
    if (length < kMarkEnd) break;
    const uint8_t* piece = m_piece.data();
    // Marks that begin before kOffsetSalt belong to candidates before
    // `start`, which the piece before has seen.
    size_t at = kOffsetSalt;
    while (at + kArchiveMarkSize <= length) {
      const void* hit = ::memmem(piece + at, length - at, m_mark, sizeof m_mark);
      if (!hit) break;
      const size_t mark = size_t(static_cast<const uint8_t*>(hit) - piece);
      const size_t candidate = mark - kOffsetSalt;
      if (piece[candidate] == kEntryVersion && TryEntry(start + candidate)) return start + candidate;
      // TryEntry may have read into the scan's own piece, never into this one.
      at = mark + 1;
    }
    if (start + length >= m_size) break;
    // The next piece starts at the first candidate whose mark did not fit whole.
    start += length - kMarkEnd + 1;
  }
  return m_size;
}

SalvageWalk::Step SalvageWalk::Next() {
  if (m_found) {
    m_found = false;
    m_next = m_offset + uint64_t(m_header.totalLength) + kChecksumSize;
    return Step::Entry;
  }
  if (m_next >= m_size) return Step::End;
  if (TryEntry(m_next)) {
    m_next = m_offset + uint64_t(m_header.totalLength) + kChecksumSize;
    return Step::Entry;
  }
  m_loss = SalvageLoss{};
  m_loss.start = m_next;
  uint64_t declaredEnd = 0;
  m_loss.named = HeaderSurvives(m_next, m_loss.name, declaredEnd);
  const uint64_t found = FindNext(m_next + 1);
  if (m_loss.named && declaredEnd > m_loss.start && declaredEnd < found) {
    // The header's own length ends this entry before the next intact one:
    // what follows it is a loss of its own, perhaps another damaged entry
    // whose header survived.
    m_loss.end = declaredEnd;
    m_found = false;
  } else {
    m_loss.end = found;
    m_found = found < m_size;
  }
  m_next = m_loss.end;
  return Step::Loss;
}

}  // namespace qm::engine
