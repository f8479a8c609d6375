/*
 * Stores a source file as a run of encrypted chunks, each a 4-byte length followed by its cipher
 * bytes, with reading, compressing, encrypting and writing overlapped. One or two reader threads
 * take kPieceSize pieces from the source in order and compress them when asked. The calling thread
 * encrypts each piece in index order, and a writer thread writes it and folds it into an Adler-32
 * sum. Pieces pass through eight ring slots flagged ready and then encrypted, guarded by m_lock
 * and announced on m_changed. The first short or failed read marks the end, and the writer stops
 * once every piece up to it is written or a write fails.
 */
#include "engine/entry_chunk_writer.h"

#include <zlib.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/algorithm.h"
#include "engine/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "progress/progress_block.h"

namespace qm::engine {

using platform::File;

namespace {

// Pieces in flight; memory stays at a few MiB whatever the source size.
constexpr unsigned kSlots = 8;
// A length prefix, the largest piece the cipher is given, and one block of fill.
constexpr size_t kCipherRoom = 4 + kPackedCapacity + 16;

enum class SlotError { None, Read, Memory };

struct Slot {
  std::vector<uint8_t> plain = std::vector<uint8_t>(kPieceSize);
  std::vector<uint8_t> packed;
  std::vector<uint8_t> cipher = std::vector<uint8_t>(kCipherRoom);
  uint32_t plainLength = 0;
  uint32_t packedLength = 0;
  uint32_t cipherLength = 0;  // bytes to write, length prefix included
  SlotError error = SlotError::None;
  uint64_t index = 0;      // the piece the slot holds or is being filled with
  bool ready = false;      // read, and compressed when asked
  bool encrypted = false;  // waiting to be written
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
  void ReadLoop();
  void WriteLoop();
  void ThrowIfWriteFailed();

  File& m_source;
  File& m_out;
  bool m_compress;
  std::array<Slot, kSlots> m_slots;
  std::mutex m_lock;
  std::mutex m_readLock;  // keeps the pieces in source order
  std::condition_variable m_changed;
  uint64_t m_next = 0;   // next piece to read
  uint64_t m_freed = 0;  // pieces written, whose slots are free again
  bool m_endKnown = false;
  uint64_t m_end = 0;    // number of pieces once the last one is read
  bool m_stop = false;
  bool m_writeFailed = false;
  bool m_writerDone = false;
  // Adler-32 over every written byte, prefixes included, starting from zlib's initial value of 1.
  uint32_t m_adler = 1;
  std::vector<std::thread> m_threads;
};

ChunkPipeline::ChunkPipeline(File& source, File& out, bool compress)
    : m_source(source), m_out(out), m_compress(compress) {
  // Packed buffers are sized only when compressing; otherwise EncryptSlot reads plain.
  if (compress)
    for (Slot& slot : m_slots) slot.packed.resize(kPackedCapacity);
  // Compression is the slow stage and pieces compress independently, so
  // two readers compress side by side; plain reading needs only one.
  const unsigned readers = compress ? 2 : 1;
  for (unsigned i = 0; i < readers; ++i) m_threads.emplace_back([this] { ReadLoop(); });
  m_threads.emplace_back([this] { WriteLoop(); });
}

// m_stop wakes all waits so readers and writer return even if WriteChunks threw; the threads are
// joined before the slots are destroyed.
ChunkPipeline::~ChunkPipeline() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void ChunkPipeline::ReadLoop() {
  for (;;) {
    // Held from taking an index through the read, so indexes follow file order even with two
    // readers; released before compressing so both can compress at once.
    std::unique_lock<std::mutex> reading(m_readLock);
    uint64_t index = 0;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      // A reader waits while eight pieces are unwritten and quits once the end is known, so no
      // piece is read past it.
      m_changed.wait(lock, [&] { return m_stop || m_endKnown || m_next - m_freed < kSlots; });
      if (m_stop || m_endKnown) return;
      index = m_next++;
      At(index).index = index;
      // Cleared under the lock along with the new index, so a wait for this index cannot see the
      // slot's previous piece.
      At(index).ready = false;
    }
    Slot& slot = At(index);
    const bool read = m_source.Read(slot.plain.data(), kPieceSize, &slot.plainLength);
    slot.error = read ? SlotError::None : SlotError::Read;
    // A short piece ends the source. Example: a source exactly two pieces long is read as two full
    // pieces and then a third of zero bytes, which still becomes a chunk.
    if (!read || slot.plainLength < kPieceSize) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_endKnown = true;
      m_end = index + 1;
    }
    reading.unlock();
    // Uncompressed pieces pass through at their read length.
    slot.packedLength = slot.plainLength;
    if (m_compress && read) {
      uLongf packed = kPackedCapacity;
      // packed enters as the room in slot.packed and comes back as the compressed size; any
      // failure becomes SlotError::Memory.
      if (compress(slot.packed.data(), &packed, slot.plain.data(), slot.plainLength) == Z_OK)
        slot.packedLength = uint32_t(packed);
      else
        slot.error = SlotError::Memory;
    }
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
      // No index check is needed here: the caller hands pieces strictly in order and only after
      // WaitReady matched the index.
      m_changed.wait(lock, [&] { return m_stop || slot.encrypted; });
      if (m_stop) return;
    }
    const bool written = m_out.WriteExact(slot.cipher.data(), slot.cipherLength);
    if (written) m_adler = uint32_t(adler32_z(m_adler, slot.cipher.data(), slot.cipherLength));
    {
      std::lock_guard<std::mutex> lock(m_lock);
      slot.ready = slot.encrypted = false;
      m_freed = index + 1;
      m_writeFailed = !written;
      // Done after a failed write or once the piece marked last is freed; m_end counts only after
      // m_endKnown is set.
      m_writerDone = !written || (m_endKnown && m_freed == m_end);
    }
    m_changed.notify_all();
    if (m_writerDone) return;
  }
}

void ChunkPipeline::ThrowIfWriteFailed() {
  if (m_writeFailed) ThrowQM(QM_WRITE_FAILED, m_out.Path());
}

Slot& ChunkPipeline::WaitReady(uint64_t index) {
  Slot& slot = At(index);
  std::unique_lock<std::mutex> lock(m_lock);
  // A write failure wakes the caller so it throws instead of waiting on slots the writer will
  // never free.
  m_changed.wait(lock, [&] { return m_writeFailed || (slot.ready && slot.index == index); });
  ThrowIfWriteFailed();
  return slot;
}

void ChunkPipeline::Hand(uint64_t index) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    At(index).encrypted = true;
  }
  m_changed.notify_all();
}

uint32_t ChunkPipeline::Finish() {
  std::unique_lock<std::mutex> lock(m_lock);
  // Waits for the writer to finish so the Adler-32 covers every chunk.
  m_changed.wait(lock, [&] { return m_writerDone; });
  ThrowIfWriteFailed();
  return m_adler;
}

// Encrypts the slot's piece behind its 4-byte length; returns the bytes to write.
uint32_t EncryptSlot(CAlgorithm& engine, Slot& slot, bool compress) {
  const uint8_t* data = compress ? slot.packed.data() : slot.plain.data();
  const size_t length = engine.EncryptLength(slot.packedLength);
  engine.EncryptTo(data, slot.packedLength, slot.cipher.data() + 4);
  // The prefix holds the cipher length alone, so the count returned is that length plus 4.
  PutU32(slot.cipher.data(), uint32_t(length));
  return uint32_t(4 + length);
}

}  // namespace

ChunkTotals WriteChunks(File& source, File& out, CAlgorithm& engine, bool compress,
                        QMProgress* progress, uint64_t maxChunkBytes, const char* tooLargeText) {
  ChunkTotals totals;
  ChunkPipeline pipeline(source, out, compress);
  for (uint64_t index = 0;; ++index) {
    Slot& slot = pipeline.WaitReady(index);
    // Source and compression faults are raised here, at the failed piece, rather than in the
    // threads.
    if (slot.error == SlotError::Read) ThrowQM(QM_READ_FAILED, source.Path());
    if (slot.error == SlotError::Memory) ThrowQM(QM_MESSAGE, "Not enough memory to compress the file.");
    slot.cipherLength = EncryptSlot(engine, slot, compress);
    totals.chunkBytes += slot.cipherLength;
    // chunkBytes includes prefixes; the limit is checked before Hand, so the piece that crosses it
    // is never written.
    if (totals.chunkBytes > maxChunkBytes) ThrowQM(QM_MESSAGE, tooLargeText);
    const uint32_t pieceLength = slot.plainLength;
    totals.sourceBytes += pieceLength;
    pipeline.Hand(index);
    progress::Advance(progress, pieceLength);
    // A piece shorter than kPieceSize is the last, the same test the readers use to mark the end.
    if (pieceLength < kPieceSize) break;
  }
  totals.adler = pipeline.Finish();
  return totals;
}

}  // namespace qm::engine
