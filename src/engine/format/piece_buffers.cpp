/*
 * Pools piece buffers, compressors and decompressors per thread while a PieceBufferRun is
 * registered in a thread-local pointer. The deleter and the take and keep functions consult that
 * pointer. With a run, they park items in its vectors and hand them out again; without one,
 * buffers are deleted and compressors stay the caller's to free. The outermost run owns the pools
 * and frees everything when it ends.
 */
#include "engine/format/piece_buffers.h"

#include <libdeflate.h>

namespace qm::engine {
namespace {

// This is the outermost live run on this thread, or null when there is none.
thread_local PieceBufferRun* t_run = nullptr;

}  // namespace

void PieceBufferReturn::operator()(uint8_t* bytes) const {
  if (!bytes) return;
  if (t_run) {
    // The run takes ownership of the buffer, keyed by its size.
    t_run->m_kept.emplace_back(size, bytes);
    return;
  }
  delete[] bytes;
}

PieceBuffer TakePieceBuffer(size_t size) {
  if (t_run) {
    auto& kept = t_run->m_kept;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      // Only an exact size match is reused, and the first such match is taken.
      if (it->first != size) continue;
      uint8_t* bytes = it->second;
      kept.erase(it);
      return PieceBuffer(bytes, PieceBufferReturn{size});
    }
  }
  // The array is allocated without initialisation, so no page is touched here.
  return PieceBuffer(new uint8_t[size], PieceBufferReturn{size});
}

libdeflate_compressor* TakeCompressor(int level) {
  if (!t_run) return nullptr;
  auto& kept = t_run->m_compressors;
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->first != level) continue;
    libdeflate_compressor* compressor = it->second;
    kept.erase(it);
    return compressor;
  }
  return nullptr;
}

bool KeepCompressor(int level, libdeflate_compressor* compressor) {
  if (!t_run || !compressor) return false;
  t_run->m_compressors.emplace_back(level, compressor);
  return true;
}

libdeflate_decompressor* TakeDecompressor() {
  if (!t_run || t_run->m_decompressors.empty()) return nullptr;
  libdeflate_decompressor* decompressor = t_run->m_decompressors.back();
  t_run->m_decompressors.pop_back();
  return decompressor;
}

bool KeepDecompressor(libdeflate_decompressor* decompressor) {
  if (!t_run || !decompressor) return false;
  t_run->m_decompressors.push_back(decompressor);
  return true;
}

PieceBufferRun::PieceBufferRun() {
  // A nested run leaves m_outer false, so its destructor does nothing.
  if (t_run) return;
  m_outer = true;
  t_run = this;
}

PieceBufferRun::~PieceBufferRun() {
  if (!m_outer) return;
  // Once this is cleared, buffers still given back are deleted rather than parked.
  t_run = nullptr;
  for (auto& [size, bytes] : m_kept) delete[] bytes;
  for (auto& [level, compressor] : m_compressors) libdeflate_free_compressor(compressor);
  for (libdeflate_decompressor* decompressor : m_decompressors) libdeflate_free_decompressor(decompressor);
}

size_t PieceBufferRun::Kept() { return t_run ? t_run->m_kept.size() : 0; }

bool PieceBufferRun::Active() { return t_run != nullptr; }

}  // namespace qm::engine
