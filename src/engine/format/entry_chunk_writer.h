#pragma once
// The data area of an entry, written as the source is read: each piece of
// 65,536 bytes is read, compressed when asked, encrypted and written with
// its length. The cipher is sequential (its chaining and stream state run on
// from chunk to chunk), so it stays on the calling thread; reading and
// compressing run ahead of it and writing runs behind it on helper threads,
// a batch of pieces at a time. In output feedback, whose keystream does not
// depend on the data, a long source's keystream is made ahead on one more
// helper thread. The bytes written are exactly those of the
// one-piece-at-a-time loop.
#include <cstdint>

namespace qm::progress {
class Sink;
}
class CAlgorithm;

namespace qm::platform {
class File;
}

namespace qm::engine {

struct ChunkTotals {
  uint64_t sourceBytes = 0;  // bytes read from the source
  uint64_t chunkBytes = 0;   // bytes written: length prefixes and cipher text
  uint32_t adler = 1;        // Adler-32 of the bytes written
};

// Writes the chunks at `out`'s position from a freshly restarted `cipher`.
// Reports each piece to `progress` and stops with code 56 on a cancel, code 6
// when the source cannot be read, code 1 when `out` cannot be written, and
// code 0 with `tooLargeText` when the chunks would pass `maxChunkBytes`.
// `sourceLeft`, the bytes the source holds from its position when the
// caller knows them, spares asking the file again; -1 asks it.
ChunkTotals WriteChunks(platform::File& source, platform::File& out, CAlgorithm& cipher,
                        bool compress, qm::progress::Sink* progress, uint64_t maxChunkBytes,
                        const char* tooLargeText, int64_t sourceLeft = -1);

}  // namespace qm::engine
