#pragma once
// The data area of an entry, turned back into the source's bytes. The chunk
// lengths are outside input and are checked against what remains of the
// entry before they are trusted. As in writing, the sequential cipher runs on
// the calling thread while reading runs ahead of it, a mebibyte of the
// entry at a time, and inflating and writing run behind it; an output
// feedback keystream is made ahead for a long entry, as in writing.
#include <cstdint>

namespace qm::progress {
class Sink;
}
class CAlgorithm;

namespace qm::platform {
class File;
}

namespace qm::engine {

// Reads `remaining` bytes of chunks at `in`'s position with a freshly
// restarted `cipher` and writes the source's bytes at `out`'s position;
// returns how many were written. The first `aheadLength` of those bytes may
// have been read already (with the entry's header, say): they are taken from
// `ahead`, and `in` stands behind them (or anywhere, when they are all).
// Throws code 54 for a chunk that does not fit the entry or does not inflate
// into one piece, 6 for a short read, 1 when `out` cannot be written and 56
// on a cancel.
uint64_t ReadChunks(platform::File& in, platform::File& out, CAlgorithm& cipher, bool compress,
                    qm::progress::Sink* progress, uint64_t remaining, const uint8_t* ahead = nullptr,
                    uint32_t aheadLength = 0);

}  // namespace qm::engine
