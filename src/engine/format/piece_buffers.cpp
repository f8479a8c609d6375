#include "engine/format/piece_buffers.h"

#include "engine/format/entry_chunk_zlib.h"

namespace qm::engine {
namespace {

thread_local PieceBufferRun* t_run = nullptr;

}  // namespace

void PieceBufferReturn::operator()(uint8_t* bytes) const {
  if (!bytes) return;
  if (t_run) {
    t_run->m_kept.emplace_back(size, bytes);
    return;
  }
  delete[] bytes;
}

PieceBuffer TakePieceBuffer(size_t size) {
  if (t_run) {
    auto& kept = t_run->m_kept;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->first != size) continue;
      uint8_t* bytes = it->second;
      kept.erase(it);
      return PieceBuffer(bytes, PieceBufferReturn{size});
    }
  }
  return PieceBuffer(new uint8_t[size], PieceBufferReturn{size});
}

PieceBufferRun::PieceBufferRun() {
  if (t_run) return;
  m_outer = true;
  t_run = this;
}

PieceBufferRun::~PieceBufferRun() {
  if (!m_outer) return;
  t_run = nullptr;
  for (auto& [size, bytes] : m_kept) delete[] bytes;
  ReleaseRunZlibStates();
}

size_t PieceBufferRun::Kept() { return t_run ? t_run->m_kept.size() : 0; }

bool PieceBufferRun::Active() { return t_run != nullptr; }

}  // namespace qm::engine
