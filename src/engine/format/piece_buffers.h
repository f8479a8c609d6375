#pragma once
// The chunk pipelines' buffers. Buffers this large come from the system as
// fresh mappings and go back to it when freed, so each file of a run over
// many files faulted all its pages in anew, which cost more than encrypting
// a file of a few MiB. While a `PieceBufferRun` lives on the calling thread,
// buffers given back are kept for the next file of the same run instead;
// they are returned to the system when the run ends, so no plaintext stays
// in the process after it. The compressors and decompressors of the pieces
// (a few hundred KiB of state each) are kept the same way.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace qm::engine {

struct PieceBufferReturn {
  size_t size = 0;
  void operator()(uint8_t* bytes) const;
};
using PieceBuffer = std::unique_ptr<uint8_t[], PieceBufferReturn>;

// A buffer of `size` bytes, left uninitialised: a page is only touched once
// a batch needs it.
PieceBuffer TakePieceBuffer(size_t size);

// A compressor of `level` kept by the run, or null; one given back is kept
// when a run lives on this thread (true), else the caller frees it.
libdeflate_compressor* TakeCompressor(int level);
bool KeepCompressor(int level, libdeflate_compressor* compressor);
libdeflate_decompressor* TakeDecompressor();
bool KeepDecompressor(libdeflate_decompressor* decompressor);

// Keeps the buffers of one run for its next file. Runs on one thread nest:
// an inner one leaves the keeping to the outer.
class PieceBufferRun {
 public:
  PieceBufferRun();
  ~PieceBufferRun();
  PieceBufferRun(const PieceBufferRun&) = delete;
  PieceBufferRun& operator=(const PieceBufferRun&) = delete;

  // Buffers kept for the run's next file, for tests.
  static size_t Kept();
  // Whether a run lives on the calling thread.
  static bool Active();

 private:
  friend struct PieceBufferReturn;
  friend PieceBuffer TakePieceBuffer(size_t size);
  friend libdeflate_compressor* TakeCompressor(int level);
  friend bool KeepCompressor(int level, libdeflate_compressor* compressor);
  friend libdeflate_decompressor* TakeDecompressor();
  friend bool KeepDecompressor(libdeflate_decompressor* decompressor);
  bool m_outer = false;
  std::vector<std::pair<size_t, uint8_t*>> m_kept;
  std::vector<std::pair<int, libdeflate_compressor*>> m_compressors;
  std::vector<libdeflate_decompressor*> m_decompressors;
};

}  // namespace qm::engine
