#pragma once
// The archive walk. Every operation on an archive walks and verifies all of
// it first, so the archive is read once, front to back, in pieces: headers
// are parsed and checksums (a vectorised Adler-32, the same sum the entries
// carry) computed from memory while the piece is still in the processor's
// cache, and the walk's memory stays the size of one piece whatever the
// archive's size. It needs only the keyed cipher, so a fuzz target can
// walk an archive linking the format alone; the archive processor builds its
// list on top of it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/format/entry_format.h"

class CAlgorithm;

namespace qm::platform {
class File;
}
namespace qm::progress {
class Sink;
}

namespace qm::engine {

class ArchiveScan {
 public:
  // `size` is the archive's length; entries must end within it. `progress`
  // (may be null) is pumped for every piece read, and a cancel stops the
  // walk with code 56.
  ArchiveScan(platform::File& archive, uint64_t size, progress::Sink* progress = nullptr);

  // Parses the header at `offset` with `cipher` (see ParseEntryHeader) and
  // verifies the entry's checksum. Returns the header's length. Throws code
  // 54 for an entry that is cut short, does not fit the archive or fails its
  // checksum, 53 for a newer version, 6 for a failed read, 56 on a cancel.
  uint32_t ReadEntry(CAlgorithm& cipher, uint64_t offset, EntryHeader& header);

 private:
  // Makes `want` bytes at `offset` available from memory (fewer only at the
  // end of the archive); `available` gets how many the piece holds from
  // there, 0 when it holds fewer than wanted.
  const uint8_t* Window(uint64_t offset, uint64_t want, size_t* available);
  uint32_t SumRange(uint64_t offset, uint64_t length);

  platform::File& m_archive;
  uint64_t m_size;
  progress::Sink* m_progress;
  std::vector<uint8_t> m_buffer;
  uint64_t m_start = 0;
  size_t m_length = 0;
};

// Entry after entry from the archive's start: each header read and each
// checksum verified before the walk moves on.
class ArchiveWalk {
 public:
  ArchiveWalk(platform::File& archive, uint64_t size, CAlgorithm& cipher, progress::Sink* progress = nullptr);

  // Reads the next entry; false at the archive's end. Throws as
  // ArchiveScan::ReadEntry, at the first damaged entry.
  bool Next();
  // The entry Next read: where it starts, the length of its header, the header.
  uint64_t Offset() const { return m_offset; }
  uint32_t HeaderLength() const { return m_headerLength; }
  const EntryHeader& Header() const { return m_header; }

 private:
  ArchiveScan m_scan;
  CAlgorithm& m_cipher;
  uint64_t m_size;
  uint64_t m_offset = 0;
  uint64_t m_next = 0;
  uint32_t m_headerLength = 0;
  EntryHeader m_header;
};

}  // namespace qm::engine
