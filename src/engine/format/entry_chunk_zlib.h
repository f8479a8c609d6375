#pragma once
// The zlib streams of the chunk loops. Each piece is one complete zlib
// stream, made and read whole by libdeflate: zlib's uncompress() and every
// earlier build read what is written here, and what zlib's compress() wrote
// before keeps reading. A compressor's state is allocated on first use, once
// per object instead of once per 64 KiB piece; on a thread where a
// PieceBufferRun lives, once per run and level instead of once per file.
#include <cstdint>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace qm::platform {
class File;
}

namespace qm::engine {

// The level pieces are compressed at. Level 6 of libdeflate gives streams
// about as small as zlib's default level on text and source code, at two to
// three times its speed.
constexpr int kPieceLevel = 6;

class PieceDeflater {
 public:
  explicit PieceDeflater(int level = kPieceLevel) : m_level(level) {}
  ~PieceDeflater();
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  // Compresses `length` bytes into at most `room` bytes at `out`. False when
  // the compressor could not be made or the result does not fit.
  bool Pack(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room, uint32_t* packed);

 private:
  int m_level;
  libdeflate_compressor* m_compressor = nullptr;
  bool m_own = false;  // else the run's
};

class PieceInflater {
 public:
  PieceInflater() = default;
  ~PieceInflater();
  PieceInflater(const PieceInflater&) = delete;
  PieceInflater& operator=(const PieceInflater&) = delete;

  // Inflates one whole zlib stream from `length` bytes into at most `room`
  // bytes at `out`; bytes after the stream's end (the zero fill of modes 1
  // and 2) are ignored. False for a stream that is damaged, cut short, fails
  // its own Adler-32 or is larger than `room`.
  bool Unpack(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room, uint32_t* unpacked);

 private:
  libdeflate_decompressor* m_decompressor = nullptr;
  bool m_own = false;  // else the run's
};

// Frees the compressors and the decompressor kept for the calling thread's
// run; called as the run ends.
void ReleaseRunZlibStates();

// Whether a source of `size` bytes is worth compressing, judged from up to
// kSamplePieces whole pieces: every piece of a small source, the middle
// piece of each quarter of a larger one; read with positional reads so the
// handle's position stays. The samples are compressed at libdeflate's
// fastest level and must come to at most kSampleShrink of their size. An
// empty source is not: its one empty piece stays smaller uncompressed. A
// read failure here says no; the chunk loop then reports it.
constexpr unsigned kSamplePieces = 4;
constexpr double kSampleShrink = 0.90;
bool WorthCompressing(platform::File& source, uint64_t size);

}  // namespace qm::engine
