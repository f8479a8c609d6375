#pragma once
// The salvage walk: the archive walk that does not stop at a damaged entry.
// Every entry carries the archive's salt and key check at a fixed place in
// its header, so after a damaged stretch the next intact entry is found by
// searching for those sixteen bytes and taking the first candidate whose
// header parses, whose length fits and whose checksum verifies. It only
// reads: the archive is never changed. Memory stays two pieces whatever the
// archive's size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/format/archive_scan.h"
#include "engine/format/entry_format.h"

class CAlgorithm;

namespace qm::engine {

// Bytes of the archive that no intact entry covers: [start, end).
struct SalvageLoss {
  uint64_t start = 0;
  uint64_t end = 0;
  // The stretch begins with a header that still decodes (its data is what
  // failed): the entry is known by that name.
  bool named = false;
  std::string name;
};

// The sixteen bytes every entry of an archive shares at kOffsetSalt.
constexpr size_t kArchiveMarkSize = kSaltSize + kKeyCheckSize;

class SalvageWalk {
 public:
  enum class Step { Entry, Loss, End };

  // `mark` is the salt and key check of the archive's key (kArchiveMarkSize
  // bytes): the bytes the key was checked against.
  SalvageWalk(platform::File& archive, uint64_t size, CAlgorithm& cipher, const uint8_t* mark,
              progress::Sink* progress = nullptr);

  // An intact entry (Offset, HeaderLength, Header), a damaged stretch
  // (Loss), or the archive's end. Throws only what is no damage: a failed
  // read (code 6) or a cancel (56).
  Step Next();
  uint64_t Offset() const { return m_offset; }
  uint32_t HeaderLength() const { return m_headerLength; }
  const EntryHeader& Header() const { return m_header; }
  const SalvageLoss& Loss() const { return m_loss; }

 private:
  // Reads and verifies the entry at `offset` into the current entry; false
  // when it is damaged.
  bool TryEntry(uint64_t offset);
  // The header at `offset` decodes and carries the archive's mark; `name`
  // and `end` (where its length says the entry ends) are then set.
  bool HeaderSurvives(uint64_t offset, std::string& name, uint64_t& end);
  // The first offset at or after `from` where an intact entry with the
  // archive's mark starts (now the current entry), else the archive's size.
  uint64_t FindNext(uint64_t from);
  // FindNext's search itself, piece by piece.
  uint64_t Search(uint64_t from);
  // Reads up to one piece at `offset` into m_piece; the count read.
  size_t ReadPiece(uint64_t offset);

  ArchiveScan m_scan;
  platform::File& m_archive;
  CAlgorithm& m_cipher;
  uint64_t m_size;
  progress::Sink* m_progress;
  uint8_t m_mark[kArchiveMarkSize];
  std::vector<uint8_t> m_piece;
  uint64_t m_next = 0;
  bool m_found = false;  // the search after a loss already read the next entry
  // The last search: where it started and what it found (m_size for nothing).
  uint64_t m_searchedFrom = UINT64_MAX;
  uint64_t m_searchFound = 0;
  uint64_t m_offset = 0;
  uint32_t m_headerLength = 0;
  EntryHeader m_header;
  SalvageLoss m_loss;
};

}  // namespace qm::engine
