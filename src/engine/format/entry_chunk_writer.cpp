#include "engine/format/entry_chunk_writer.h"

#include <fcntl.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/algorithm.h"
#include "engine/format/entry_chunk_zlib.h"
#include "engine/format/entry_format.h"
#include "engine/format/piece_buffers.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "progress/sink.h"

namespace qm::engine {

using platform::File;

namespace {

// Batches in flight; memory stays at about 12 MiB whatever the source size.
constexpr unsigned kSlots = 6;
// Pieces per batch. A batch is read, and its chunks written, in one call, so
// system calls and thread hand-overs stay few; compressed batches are
// smaller so that both compressing threads always have one to work on.
constexpr uint32_t kPlainBatch = 16;
constexpr uint32_t kPackedBatch = 4;
// A length prefix, the largest piece the cipher is given, and one block of fill.
constexpr size_t kCipherRoom = 4 + kPackedCapacity + crypto::kMaxBlockSize;

enum class SlotError { None, Read, Memory };

// Buffers are left uninitialised: a page is only touched once a batch
// needs it, so a small source costs a few pages, not the whole slot.
using Buffer = PieceBuffer;

Buffer NewBuffer(size_t size) { return TakePieceBuffer(size); }

struct Slot {
  Buffer plain;
  Buffer packed;  // piece k at k * kPackedCapacity
  Buffer cipher;
  std::array<uint32_t, kPlainBatch> packedLength{};
  uint32_t plainLength = 0;
  uint32_t pieces = 0;
  bool last = false;          // holds the source's last piece
  uint32_t cipherLength = 0;  // bytes to write, length prefixes included
  SlotError error = SlotError::None;
  uint64_t index = 0;      // the batch the slot holds or is being filled with
  bool ready = false;      // read, and compressed when asked
  bool encrypted = false;  // waiting to be written

  uint32_t PieceLength(uint32_t piece) const {
    return std::min(kPieceSize, plainLength - piece * kPieceSize);
  }
};

class ChunkPipeline {
 public:
  ChunkPipeline(File& source, File& out, bool compress);
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  Slot& WaitReady(uint64_t index);
  void Hand(uint64_t index);
  uint32_t Finish();

 private:
  Slot& At(uint64_t index) { return m_slots[index % kSlots]; }
  void GiveBuffers(Slot& slot);
  // The first batch, read (and compressed) on the calling thread: a source
  // that ends within it, as most files of a run over many small files do,
  // costs no thread at all.
  void ReadFirstInline();
  void StartThreads();
  void ReadLoop();
  void FillSlot(Slot& slot);
  void PackSlot(Slot& slot, PieceDeflater& deflater);
  void WriteLoop();
  // Writes the batch in the slot; true once the writing is over (the last
  // batch written, or a write failed).
  bool WriteSlot(Slot& slot, uint64_t index);
  void ThrowIfWriteFailed();

  File& m_source;
  File& m_out;
  bool m_compress;
  uint32_t m_batchPieces;
  std::array<Slot, kSlots> m_slots;
  std::mutex m_lock;
  std::mutex m_readLock;  // keeps the batches in source order
  std::condition_variable m_changed;
  uint64_t m_next = 0;   // next batch to read
  uint64_t m_freed = 0;  // batches written, whose slots are free again
  bool m_endKnown = false;
  uint64_t m_end = 0;    // number of batches once the last one is read
  bool m_stop = false;
  bool m_writeFailed = false;
  bool m_writerDone = false;
  uint32_t m_adler = 1;
  bool m_threaded = false;
  PieceDeflater m_firstDeflater;
  std::vector<std::thread> m_threads;
};

ChunkPipeline::ChunkPipeline(File& source, File& out, bool compress)
    : m_source(source), m_out(out), m_compress(compress),
      m_batchPieces(compress ? kPackedBatch : kPlainBatch) {
  ReadFirstInline();
}

void ChunkPipeline::GiveBuffers(Slot& slot) {
  slot.plain = NewBuffer(size_t(m_batchPieces) * kPieceSize);
  if (m_compress) slot.packed = NewBuffer(size_t(m_batchPieces) * kPackedCapacity);
  slot.cipher = NewBuffer(m_batchPieces * kCipherRoom);
}

void ChunkPipeline::ReadFirstInline() {
  Slot& slot = At(0);
  GiveBuffers(slot);
  m_next = 1;
  FillSlot(slot);
  if (m_compress && slot.error == SlotError::None) PackSlot(slot, m_firstDeflater);
  slot.ready = true;
  if (slot.last) {
    m_endKnown = true;
    m_end = 1;
    return;
  }
  StartThreads();
}

void ChunkPipeline::StartThreads() {
  for (uint64_t index = 1; index < kSlots; ++index) GiveBuffers(At(index));
  // The hint doubles the kernel's read-ahead; refusing it changes nothing.
  ::posix_fadvise(m_source.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  m_threaded = true;
  // Compression is the slow stage and pieces compress independently, so
  // two readers compress side by side; plain reading needs only one.
  const unsigned readers = m_compress ? 2 : 1;
  for (unsigned i = 0; i < readers; ++i) m_threads.emplace_back([this] { ReadLoop(); });
  m_threads.emplace_back([this] { WriteLoop(); });
}

ChunkPipeline::~ChunkPipeline() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

// A batch read short holds the source's last piece, which is shorter than
// a whole piece and may be empty.
void ChunkPipeline::FillSlot(Slot& slot) {
  const uint32_t size = m_batchPieces * kPieceSize;
  const bool read = m_source.Read(slot.plain.get(), size, &slot.plainLength);
  slot.error = read ? SlotError::None : SlotError::Read;
  slot.last = !read || slot.plainLength < size;
  slot.pieces = slot.plainLength / kPieceSize + (slot.last ? 1 : 0);
}

void ChunkPipeline::PackSlot(Slot& slot, PieceDeflater& deflater) {
  for (uint32_t piece = 0; piece < slot.pieces; ++piece) {
    if (!deflater.Pack(slot.plain.get() + piece * kPieceSize, slot.PieceLength(piece),
                       slot.packed.get() + piece * kPackedCapacity, kPackedCapacity,
                       &slot.packedLength[piece])) {
      slot.error = SlotError::Memory;
      return;
    }
  }
}

void ChunkPipeline::ReadLoop() {
  PieceDeflater deflater;
  for (;;) {
    std::unique_lock<std::mutex> reading(m_readLock);
    uint64_t index = 0;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_changed.wait(lock, [&] { return m_stop || m_endKnown || m_next - m_freed < kSlots; });
      if (m_stop || m_endKnown) return;
      index = m_next++;
      At(index).index = index;
      At(index).ready = false;
    }
    Slot& slot = At(index);
    FillSlot(slot);
    if (slot.last) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_endKnown = true;
      m_end = index + 1;
    }
    reading.unlock();
    if (m_compress && slot.error == SlotError::None) PackSlot(slot, deflater);
    {
      std::lock_guard<std::mutex> lock(m_lock);
      slot.ready = true;
    }
    m_changed.notify_all();
  }
}

void ChunkPipeline::WriteLoop() {
  for (uint64_t index = 0;; ++index) {
    Slot& slot = At(index);
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_changed.wait(lock, [&] { return m_stop || slot.encrypted; });
      if (m_stop) return;
    }
    if (WriteSlot(slot, index)) return;
  }
}

bool ChunkPipeline::WriteSlot(Slot& slot, uint64_t index) {
  const bool written = m_out.WriteExact(slot.cipher.get(), slot.cipherLength);
  if (written) m_adler = libdeflate_adler32(m_adler, slot.cipher.get(), slot.cipherLength);
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    slot.ready = slot.encrypted = false;
    m_freed = index + 1;
    m_writeFailed = !written;
    m_writerDone = done = !written || (m_endKnown && m_freed == m_end);
  }
  m_changed.notify_all();
  return done;
}

void ChunkPipeline::ThrowIfWriteFailed() {
  if (m_writeFailed) ThrowQM(QM_WRITE_FAILED, m_out.Path());
}

Slot& ChunkPipeline::WaitReady(uint64_t index) {
  Slot& slot = At(index);
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] { return m_writeFailed || (slot.ready && slot.index == index); });
  ThrowIfWriteFailed();
  return slot;
}

void ChunkPipeline::Hand(uint64_t index) {
  // Without helpers the one batch is written here and now.
  if (!m_threaded) {
    WriteSlot(At(index), index);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    At(index).encrypted = true;
  }
  m_changed.notify_all();
}

uint32_t ChunkPipeline::Finish() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] { return m_writerDone; });
  ThrowIfWriteFailed();
  return m_adler;
}

// Encrypts one piece of the slot behind its 4-byte length, after the chunks
// already in the slot; returns the bytes added.
uint32_t EncryptPiece(CAlgorithm& cipher, Slot& slot, uint32_t piece, bool compress) {
  const uint8_t* data = compress ? slot.packed.get() + piece * kPackedCapacity
                                 : slot.plain.get() + piece * kPieceSize;
  const uint32_t length = compress ? slot.packedLength[piece] : slot.PieceLength(piece);
  const size_t encrypted = cipher.EncryptLength(length);
  uint8_t* chunk = slot.cipher.get() + slot.cipherLength;
  cipher.EncryptTo(data, length, chunk + 4);
  PutU32(chunk, uint32_t(encrypted));
  return uint32_t(4 + encrypted);
}

}  // namespace

ChunkTotals WriteChunks(File& source, File& out, CAlgorithm& cipher, bool compress,
                        qm::progress::Sink* progress, uint64_t maxChunkBytes, const char* tooLargeText,
                        int64_t sourceLeft) {
  ChunkTotals totals;
  // Declared before the pipeline, so it stops after the pipeline's threads.
  // Compressed pieces mostly need less keystream than the source's size:
  // what the helper made past their end is dropped at the stop. Pieces
  // stored larger than they came need more, made serially past the helper's.
  if (sourceLeft < 0) {
    const int64_t size = source.Size(), position = source.Position();
    sourceLeft = size > position && position >= 0 ? size - position : 0;
  }
  crypto::KeystreamAhead ahead(cipher, uint64_t(sourceLeft));
  ChunkPipeline pipeline(source, out, compress);
  for (uint64_t index = 0;; ++index) {
    Slot& slot = pipeline.WaitReady(index);
    if (slot.error == SlotError::Read) ThrowQM(QM_READ_FAILED, source.Path());
    if (slot.error == SlotError::Memory) ThrowQM(QM_MESSAGE, "Not enough memory to compress the file.");
    slot.cipherLength = 0;
    for (uint32_t piece = 0; piece < slot.pieces; ++piece) {
      const uint32_t added = EncryptPiece(cipher, slot, piece, compress);
      slot.cipherLength += added;
      totals.chunkBytes += added;
      if (totals.chunkBytes > maxChunkBytes) ThrowQM(QM_MESSAGE, tooLargeText);
      totals.sourceBytes += slot.PieceLength(piece);
      progress::Advance(progress, slot.PieceLength(piece));
    }
    const bool last = slot.last;
    pipeline.Hand(index);
    if (last) break;
  }
  totals.adler = pipeline.Finish();
  return totals;
}

}  // namespace qm::engine
