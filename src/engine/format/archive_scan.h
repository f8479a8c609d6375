#pragma once
// The archive walk's reader. Every operation on an archive walks and
// verifies all of it first, so the archive is read once, front to back, in
// pieces: headers are parsed and checksums (a vectorised Adler-32, the same
// sum the entries carry) computed from memory while the piece is still in
// the processor's cache, and the walk's memory stays the size of one piece
// whatever the archive's size.
#include <cstddef>
#include <cstdint>
#include <vector>

class CCryptProcessor;

namespace qm::platform {
class File;
}

namespace qm::engine {

struct EntryHeader;

class ArchiveScan {
 public:
  // `size` is the archive's length; entries must end within it.
  ArchiveScan(platform::File& archive, uint64_t size);

  // Reads the header at `offset` through `processor` (which takes the
  // entry's flags) and verifies the entry's checksum. Returns the header's
  // length. Throws code 54 for an entry that is cut short, does not fit the
  // archive or fails its checksum, 53 for a newer version, 6 for a failed
  // read.
  uint32_t ReadEntry(CCryptProcessor& processor, uint64_t offset, EntryHeader& header);

 private:
  // Makes `want` bytes at `offset` available from memory (fewer only at the
  // end of the archive); `available` gets how many the piece holds from
  // there, 0 when it holds fewer than wanted.
  const uint8_t* Window(uint64_t offset, uint64_t want, size_t* available);
  uint32_t SumRange(uint64_t offset, uint64_t length);

  platform::File& m_archive;
  uint64_t m_size;
  std::vector<uint8_t> m_buffer;
  uint64_t m_start = 0;
  size_t m_length = 0;
};

}  // namespace qm::engine
