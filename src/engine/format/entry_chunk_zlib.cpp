/*
 * Zlib streams for each piece go through libdeflate compressor and decompressor states. Each state
 * is made on first use and is either owned by its object or borrowed from a per-thread set. The
 * set is borrowed only while a PieceBufferRun is active, so that a run reuses one state per level.
 * WorthCompressing uses a deflater to sample a source before the chunk loop decides whether to
 * compress it.
 */
#include "engine/format/entry_chunk_zlib.h"

#include <libdeflate.h>
#include <unistd.h>

#include <memory>

#include "engine/format/format_constants.h"
#include "engine/format/piece_buffers.h"
#include "platform/file.h"

namespace qm::engine {

namespace {

// libdeflate's levels run from 0 to 12.
constexpr int kLevels = 13;

// The states kept for the run on this thread.
struct RunStates {
  libdeflate_compressor* compressors[kLevels] = {};
  libdeflate_decompressor* decompressor = nullptr;

  ~RunStates() { Release(); }
  // Nulling each pointer after freeing it lets Release run again, as the destructor does, without
  // a double free.
  void Release() {
    for (libdeflate_compressor*& compressor : compressors) {
      if (compressor) libdeflate_free_compressor(compressor);
      compressor = nullptr;
    }
    if (decompressor) libdeflate_free_decompressor(decompressor);
    decompressor = nullptr;
  }
};

// Each thread has its own set, so a borrowed state is never shared between threads.
thread_local RunStates t_states;

}  // namespace

// Deflaters and inflaters keep the pointer they borrowed, so this should run only after they are
// done with it.
void ReleaseRunZlibStates() { t_states.Release(); }

PieceDeflater::~PieceDeflater() {
  if (m_compressor && m_own) libdeflate_free_compressor(m_compressor);
}

bool PieceDeflater::Pack(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room,
                         uint32_t* packed) {
  if (!m_compressor) {
    // A level outside 0 to 12 has no slot in the kept array, so it gets an owned state instead.
    const bool kept = PieceBufferRun::Active() && m_level >= 0 && m_level < kLevels;
    if (kept && !t_states.compressors[m_level]) t_states.compressors[m_level] = libdeflate_alloc_compressor(m_level);
    m_compressor = kept ? t_states.compressors[m_level] : libdeflate_alloc_compressor(m_level);
    m_own = !kept;
  }
  // A failed allocation leaves the pointer null, so the next Pack tries again.
  if (!m_compressor) return false;
  // Zero means the stream did not fit; an empty piece still makes a stream.
  const size_t made = libdeflate_zlib_compress(m_compressor, data, length, out, room);
  if (made == 0) return false;
  *packed = uint32_t(made);
  return true;
}

PieceInflater::~PieceInflater() {
  if (m_decompressor && m_own) libdeflate_free_decompressor(m_decompressor);
}

bool PieceInflater::Unpack(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room,
                           uint32_t* unpacked) {
  if (!m_decompressor) {
    const bool kept = PieceBufferRun::Active();
    if (kept && !t_states.decompressor) t_states.decompressor = libdeflate_alloc_decompressor();
    m_decompressor = kept ? t_states.decompressor : libdeflate_alloc_decompressor();
    m_own = !kept;
  }
  if (!m_decompressor) return false;
  // Asking for the stream's length lets bytes follow its end.
  size_t consumed = 0;
  size_t made = 0;
  if (libdeflate_zlib_decompress_ex(m_decompressor, data, length, out, room, &consumed, &made) !=
      LIBDEFLATE_SUCCESS)
    return false;
  *unpacked = uint32_t(made);
  return true;
}

bool WorthCompressing(platform::File& source, uint64_t size) {
  // For 1,000,000 bytes, pieces is 16 and samples is 4, so pieces 2, 6, 10 and 14 are read.
  const uint64_t pieces = size / kPieceSize + 1;
  const uint64_t samples = pieces < kSamplePieces ? pieces : kSamplePieces;
  const auto plain = std::make_unique_for_overwrite<uint8_t[]>(kPieceSize);
  const auto packed = std::make_unique_for_overwrite<uint8_t[]>(kPackedCapacity);
  PieceDeflater deflater(1);
  uint64_t sampled = 0;
  uint64_t shrunk = 0;
  for (uint64_t i = 0; i < samples; ++i) {
    // The middle piece of each quarter: a file's head (a header, a
    // directory) says little about the bulk of a large file.
    const uint64_t at = (pieces <= samples ? i : (2 * i + 1) * pieces / (2 * samples)) * kPieceSize;
    const ssize_t got = ::pread(source.Fd(), plain.get(), kPieceSize, off_t(at));
    if (got <= 0) break;
    uint32_t length = 0;
    // A piece that does not fit the packed room answers yes at once.
    if (!deflater.Pack(plain.get(), uint32_t(got), packed.get(), kPackedCapacity, &length)) return true;
    sampled += uint64_t(got);
    shrunk += length;
  }
  // For 262,144 sampled bytes, the streams must total at most 235,929 bytes.
  return sampled != 0 && double(shrunk) <= kSampleShrink * double(sampled);
}

}  // namespace qm::engine
