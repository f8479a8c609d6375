/*
 * Restores an entry's body from its stored chunks on three threads. A reader thread pulls each
 * 4-byte length and its cipher bytes into one of eight ring slots. The calling thread decrypts
 * each slot in order, and a writer thread inflates it when the entry is compressed and writes it
 * out. A slot goes from ready (read and checked) to decrypted (handed on) to free again; the
 * flags, m_freed and the writer's outcome are guarded by m_lock and announced on m_changed. A read
 * or format fault ends reading at that chunk and is thrown when the caller reaches it, while a
 * writer fault wakes the caller to throw at once.
 */
#include "engine/entry_chunk_reader.h"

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

// Chunk i always lives in slot i % kSlots, so at most eight chunks sit between reading and
// writing; chunk 8 reuses slot 0 only after chunk 0 is written.
constexpr unsigned kSlots = 8;
// A compressed piece may carry one block of fill behind its zlib stream.
constexpr uint32_t kMaxPackedChunk = kPackedCapacity + crypto::kMaxBlockSize;

// Format and Inflate both surface as QM_BAD_CHECKSUM, Read as QM_READ_FAILED and Write as
// QM_WRITE_FAILED.
enum class ChunkError { None, Format, Read, Inflate, Write };

struct Slot {
  std::vector<uint8_t> cipher = std::vector<uint8_t>(kMaxPackedChunk);
  std::vector<uint8_t> plain = std::vector<uint8_t>(kMaxPackedChunk);
  std::vector<uint8_t> inflated;
  uint32_t cipherLength = 0;
  uint32_t plainLength = 0;
  ChunkError error = ChunkError::None;
  // Tells a refilled slot from its previous lap: slot 0 still marked ready for chunk 0 must not
  // satisfy a wait for chunk 8.
  uint64_t index = 0;
  // Set on the chunk that empties the entry or that failed to read; reader and writer both stop
  // after it.
  bool last = false;
  bool ready = false;      // read and checked
  bool decrypted = false;  // waiting to be inflated and written
};

class ChunkReader {
 public:
  ChunkReader(File& in, File& out, bool compress, uint64_t remaining);
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  Slot& WaitReady(uint64_t index);
  void Hand(uint64_t index);
  uint64_t Finish();

 private:
  Slot& At(uint64_t index) { return m_slots[index % kSlots]; }
  void ReadLoop();
  ChunkError ReadChunk(Slot& slot);
  void WriteLoop();
  ChunkError WriteChunk(Slot& slot);
  void ThrowIfWriterFailed();

  File& m_in;
  File& m_out;
  bool m_compress;
  // Largest cipher length accepted: a packed piece plus one cipher block when compressed, else one
  // plain piece.
  uint32_t m_maxChunk;
  // Bytes of the entry not yet read, length prefixes included; after construction only the reader
  // thread changes it.
  uint64_t m_remaining;
  std::array<Slot, kSlots> m_slots;
  std::mutex m_lock;
  std::condition_variable m_changed;
  uint64_t m_freed = 0;
  bool m_stop = false;
  bool m_writerDone = false;
  ChunkError m_writerError = ChunkError::None;
  uint64_t m_written = 0;
  std::vector<std::thread> m_threads;
};

ChunkReader::ChunkReader(File& in, File& out, bool compress, uint64_t remaining)
    : m_in(in), m_out(out), m_compress(compress),
      m_maxChunk(compress ? kMaxPackedChunk : kPieceSize), m_remaining(remaining) {
  if (compress)
    for (Slot& slot : m_slots) slot.inflated.resize(kPieceSize);
  m_threads.emplace_back([this] { ReadLoop(); });
  m_threads.emplace_back([this] { WriteLoop(); });
}

// Setting m_stop wakes every wait so both threads return even when the caller threw midway; they
// are joined before the slots are destroyed.
ChunkReader::~ChunkReader() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

// Example: with 100 bytes remaining and a prefix of 96, m_remaining falls to 96 and then 0, which
// makes the chunk last; a prefix of 97 returns Format without reading on.
ChunkError ChunkReader::ReadChunk(Slot& slot) {
  uint8_t prefix[4];
  if (m_remaining < sizeof prefix) return ChunkError::Format;
  if (!m_in.ReadExact(prefix, sizeof prefix)) return ChunkError::Read;
  m_remaining -= sizeof prefix;
  slot.cipherLength = GetU32(prefix);
  if (slot.cipherLength > m_remaining || slot.cipherLength > m_maxChunk) return ChunkError::Format;
  if (!m_in.ReadExact(slot.cipher.data(), slot.cipherLength)) return ChunkError::Read;
  m_remaining -= slot.cipherLength;
  return ChunkError::None;
}

void ChunkReader::ReadLoop() {
  for (uint64_t index = 0;; ++index) {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      // With chunks 0 to 7 unwritten (m_freed 0), chunk 8 waits here until the writer frees slot
      // 0.
      m_changed.wait(lock, [&] { return m_stop || index - m_freed < kSlots; });
      if (m_stop) return;
    }
    Slot& slot = At(index);
    const ChunkError error = ReadChunk(slot);
    // A failed chunk is also last, so nothing is read past a damaged length.
    const bool last = error != ChunkError::None || m_remaining == 0;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      slot.error = error;
      slot.index = index;
      slot.last = last;
      slot.ready = true;
    }
    m_changed.notify_all();
    if (last) return;
  }
}

ChunkError ChunkReader::WriteChunk(Slot& slot) {
  const uint8_t* bytes = slot.plain.data();
  uLongf length = slot.plainLength;
  if (m_compress) {
    // A piece never inflates past 65,536 bytes; more is a damaged entry.
    length = kPieceSize;
    // length enters as the room in inflated and comes back as the inflated size; output larger
    // than that room makes uncompress fail, which is treated as damage.
    if (uncompress(slot.inflated.data(), &length, slot.plain.data(), slot.plainLength) != Z_OK)
      return ChunkError::Inflate;
    bytes = slot.inflated.data();
  }
  if (!m_out.WriteExact(bytes, length)) return ChunkError::Write;
  m_written += length;
  return ChunkError::None;
}

void ChunkReader::WriteLoop() {
  for (uint64_t index = 0;; ++index) {
    Slot& slot = At(index);
    {
      std::unique_lock<std::mutex> lock(m_lock);
      // Only the expected chunk, once the caller has decrypted it, is written, so output order
      // follows chunk order.
      m_changed.wait(lock, [&] { return m_stop || (slot.decrypted && slot.index == index); });
      if (m_stop) return;
    }
    const ChunkError error = WriteChunk(slot);
    const bool last = slot.last;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      slot.ready = slot.decrypted = false;
      m_freed = index + 1;
      m_writerError = error;
      // The writer stops after the last chunk or its first failure; m_writerError keeps that
      // failure for the caller.
      m_writerDone = last || error != ChunkError::None;
    }
    m_changed.notify_all();
    if (m_writerDone) return;
  }
}

void ChunkReader::ThrowIfWriterFailed() {
  if (m_writerError == ChunkError::Inflate) ThrowQM(QM_BAD_CHECKSUM);
  if (m_writerError == ChunkError::Write) ThrowQM(QM_WRITE_FAILED, m_out.Path());
}

Slot& ChunkReader::WaitReady(uint64_t index) {
  Slot& slot = At(index);
  std::unique_lock<std::mutex> lock(m_lock);
  // Also wakes on a writer failure, so the caller throws instead of waiting for a slot that will
  // never be freed.
  m_changed.wait(lock, [&] {
    return m_writerError != ChunkError::None || (slot.ready && slot.index == index);
  });
  ThrowIfWriterFailed();
  // Read and format faults are raised only when the caller reaches the failed chunk, after every
  // earlier chunk was handed on.
  if (slot.error == ChunkError::Format) ThrowQM(QM_BAD_CHECKSUM);
  if (slot.error == ChunkError::Read) ThrowQM(QM_READ_FAILED, m_in.Path());
  return slot;
}

void ChunkReader::Hand(uint64_t index) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    At(index).decrypted = true;
  }
  m_changed.notify_all();
}

uint64_t ChunkReader::Finish() {
  std::unique_lock<std::mutex> lock(m_lock);
  // Waits until the writer has written the last chunk or failed, so the byte count is final.
  m_changed.wait(lock, [&] { return m_writerDone; });
  ThrowIfWriterFailed();
  return m_written;
}

}  // namespace

uint64_t ReadChunks(File& in, File& out, CAlgorithm& engine, bool compress, QMProgress* progress,
                    uint64_t remaining) {
  // Returns the bytes written to out; an empty entry starts no threads and writes nothing.
  if (remaining == 0) return 0;
  // The cipher restarts once per entry and is then fed the chunks strictly in order on this
  // thread.
  engine.Restart();
  ChunkReader reader(in, out, compress, remaining);
  for (uint64_t index = 0;; ++index) {
    Slot& slot = reader.WaitReady(index);
    slot.plainLength = uint32_t(engine.DecryptLength(slot.cipherLength));
    engine.DecryptTo(slot.cipher.data(), slot.cipherLength, slot.plain.data());
    // Progress counts archive bytes consumed, prefix included, so a complete entry advances it by
    // exactly the remaining length given.
    const uint32_t consumed = 4 + slot.cipherLength;
    const bool last = slot.last;
    reader.Hand(index);
    progress::Advance(progress, consumed);
    if (last) break;
  }
  return reader.Finish();
}

}  // namespace qm::engine
