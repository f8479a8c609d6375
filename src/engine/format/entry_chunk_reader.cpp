#include "engine/format/entry_chunk_reader.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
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

constexpr unsigned kSlots = 4;
// A compressed piece may carry one block of fill behind its zlib stream.
constexpr uint32_t kMaxPackedChunk = kPackedCapacity + crypto::kMaxBlockSize;
// Each read takes this much of the entry, so system calls and thread
// hand-overs stay few; the chunk cut at its end moves on to the next slot.
constexpr uint32_t kReadSize = 1 << 20;
constexpr uint32_t kSlotRoom = kReadSize + 4 + kMaxPackedChunk;
// Bounds the chunk table of a slot however short the chunks of an entry are.
constexpr size_t kMaxSlotChunks = 256;
// Inflated pieces gathered for one write.
constexpr uint32_t kInflatedRoom = 16 * kPieceSize;

enum class ChunkError { None, Format, Read, Inflate, Write };

struct Chunk {
  uint32_t cipherOffset = 0;  // in the slot's cipher bytes, behind the length prefix
  uint32_t cipherLength = 0;
  uint32_t plainOffset = 0;
  uint32_t plainLength = 0;
};

// Buffers are left uninitialised: a page is only touched once a read
// needs it, so a small entry costs a few pages, not the whole slot.
using Buffer = PieceBuffer;

Buffer NewBuffer(size_t size) { return TakePieceBuffer(size); }

struct Slot {
  Buffer cipher = NewBuffer(kSlotRoom);
  Buffer plain = NewBuffer(kSlotRoom);
  std::vector<Chunk> chunks;
  uint32_t plainLength = 0;
  ChunkError error = ChunkError::None;
  uint64_t index = 0;
  bool last = false;
  bool ready = false;      // read and checked
  bool decrypted = false;  // waiting to be inflated and written
};

class ChunkReader {
 public:
  ChunkReader(File& in, File& out, bool compress, uint64_t remaining, const uint8_t* ahead, uint32_t aheadLength);
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  Slot& WaitReady(uint64_t index);
  void Hand(uint64_t index);
  uint64_t Finish();

 private:
  Slot& At(uint64_t index) { return m_slots[index % kSlots]; }
  // The first mebibyte of the entry, read on the calling thread: an entry
  // that ends within it, as most files of a run over many small files do,
  // costs no thread at all.
  void ReadFirstInline();
  void ReadLoop();
  // Reads the slot of batch `index`; true when it is the last one.
  bool ReadSlot(Slot& slot, uint64_t index);
  ChunkError FillSlot(Slot& slot);
  ChunkError SplitChunks(Slot& slot, uint32_t filled, bool cutShort);
  void WriteLoop();
  // Writes the batch in the slot; true once the writing is over.
  bool WriteBatch(Slot& slot, uint64_t index);
  ChunkError WriteSlot(Slot& slot);
  ChunkError InflateSlot(Slot& slot);
  void ThrowIfWriterFailed();

  File& m_in;
  File& m_out;
  bool m_compress;
  uint32_t m_maxChunk;
  uint64_t m_unread;  // bytes of the entry not yet read from the file
  Buffer m_carry = NewBuffer(kSlotRoom);
  uint32_t m_carryLength = 0;
  Buffer m_inflated;
  PieceInflater m_inflater;
  std::array<Slot, kSlots> m_slots;
  std::mutex m_lock;
  std::condition_variable m_changed;
  uint64_t m_freed = 0;
  bool m_stop = false;
  bool m_writerDone = false;
  ChunkError m_writerError = ChunkError::None;
  uint64_t m_written = 0;
  bool m_threaded = false;
  std::vector<std::thread> m_threads;
};

ChunkReader::ChunkReader(File& in, File& out, bool compress, uint64_t remaining, const uint8_t* ahead,
                         uint32_t aheadLength)
    : m_in(in), m_out(out), m_compress(compress),
      m_maxChunk(compress ? kMaxPackedChunk : kPieceSize), m_unread(remaining) {
  if (compress) m_inflated = NewBuffer(kInflatedRoom);
  // Bytes read already go first, as if carried over from a slot before.
  const uint32_t taken = uint32_t(std::min<uint64_t>({aheadLength, remaining, kSlotRoom}));
  if (taken > 0) {
    std::memcpy(m_carry.get(), ahead, taken);
    m_carryLength = taken;
    m_unread -= taken;
  }
  ReadFirstInline();
}

void ChunkReader::ReadFirstInline() {
  if (ReadSlot(At(0), 0)) return;
  // The hint doubles the kernel's read-ahead; refusing it changes nothing.
  ::posix_fadvise(m_in.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  m_threaded = true;
  m_threads.emplace_back([this] { ReadLoop(); });
  m_threads.emplace_back([this] { WriteLoop(); });
}

ChunkReader::~ChunkReader() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

// The slot gets the bytes carried over from the previous one, then as much
// more of the entry as fits, and keeps the whole chunks among them.
ChunkError ChunkReader::FillSlot(Slot& slot) {
  std::memcpy(slot.cipher.get(), m_carry.get(), m_carryLength);
  const uint32_t want = uint32_t(std::min<uint64_t>(kSlotRoom - m_carryLength, m_unread));
  uint32_t got = 0;
  const bool read = m_in.Read(slot.cipher.get() + m_carryLength, want, &got);
  m_unread -= got;
  return SplitChunks(slot, m_carryLength + got, !read || got < want);
}

// Each length is checked against what remains of the entry before it is
// trusted; the error is the one reading chunk by chunk would meet first.
ChunkError ChunkReader::SplitChunks(Slot& slot, uint32_t filled, bool cutShort) {
  slot.chunks.clear();
  slot.last = false;
  uint32_t at = 0;
  for (;;) {
    const uint64_t remaining = (filled - at) + m_unread;
    if (remaining == 0) {
      slot.last = true;
      break;
    }
    if (remaining < 4) return ChunkError::Format;
    if (filled - at < 4) {
      if (cutShort) return ChunkError::Read;
      break;
    }
    const uint32_t length = GetU32(slot.cipher.get() + at);
    if (length > remaining - 4 || length > m_maxChunk) return ChunkError::Format;
    if (filled - at - 4 < length) {
      if (cutShort) return ChunkError::Read;
      break;
    }
    if (slot.chunks.size() == kMaxSlotChunks) break;
    slot.chunks.push_back({at + 4, length, 0, 0});
    at += 4 + length;
  }
  m_carryLength = filled - at;
  std::memcpy(m_carry.get(), slot.cipher.get() + at, m_carryLength);
  return ChunkError::None;
}

void ChunkReader::ReadLoop() {
  // The first batch was read on the calling thread.
  for (uint64_t index = 1;; ++index) {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_changed.wait(lock, [&] { return m_stop || index - m_freed < kSlots; });
      if (m_stop) return;
    }
    if (ReadSlot(At(index), index)) return;
  }
}

bool ChunkReader::ReadSlot(Slot& slot, uint64_t index) {
  const ChunkError error = FillSlot(slot);
  const bool last = error != ChunkError::None || slot.last;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    slot.error = error;
    slot.index = index;
    slot.last = last;
    slot.ready = true;
  }
  m_changed.notify_all();
  return last;
}

ChunkError ChunkReader::InflateSlot(Slot& slot) {
  uint32_t filled = 0;
  for (const Chunk& chunk : slot.chunks) {
    if (kInflatedRoom - filled < kPieceSize) {
      if (!m_out.WriteExact(m_inflated.get(), filled)) return ChunkError::Write;
      m_written += filled;
      filled = 0;
    }
    // A piece never inflates past 65,536 bytes; more is a damaged entry.
    uint32_t length = 0;
    if (!m_inflater.Unpack(slot.plain.get() + chunk.plainOffset, chunk.plainLength,
                           m_inflated.get() + filled, kPieceSize, &length))
      return ChunkError::Inflate;
    filled += length;
  }
  if (!m_out.WriteExact(m_inflated.get(), filled)) return ChunkError::Write;
  m_written += filled;
  return ChunkError::None;
}

ChunkError ChunkReader::WriteSlot(Slot& slot) {
  if (m_compress) return InflateSlot(slot);
  if (!m_out.WriteExact(slot.plain.get(), slot.plainLength)) return ChunkError::Write;
  m_written += slot.plainLength;
  return ChunkError::None;
}

void ChunkReader::WriteLoop() {
  for (uint64_t index = 0;; ++index) {
    Slot& slot = At(index);
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_changed.wait(lock, [&] { return m_stop || (slot.decrypted && slot.index == index); });
      if (m_stop) return;
    }
    if (WriteBatch(slot, index)) return;
  }
}

bool ChunkReader::WriteBatch(Slot& slot, uint64_t index) {
  const ChunkError error = WriteSlot(slot);
  const bool last = slot.last;
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    slot.ready = slot.decrypted = false;
    m_freed = index + 1;
    m_writerError = error;
    m_writerDone = done = last || error != ChunkError::None;
  }
  m_changed.notify_all();
  return done;
}

void ChunkReader::ThrowIfWriterFailed() {
  if (m_writerError == ChunkError::Inflate) ThrowQM(QM_BAD_CHECKSUM);
  if (m_writerError == ChunkError::Write) ThrowQM(QM_WRITE_FAILED, m_out.Path());
}

Slot& ChunkReader::WaitReady(uint64_t index) {
  Slot& slot = At(index);
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] {
    return m_writerError != ChunkError::None || (slot.ready && slot.index == index);
  });
  ThrowIfWriterFailed();
  if (slot.error == ChunkError::Format) ThrowQM(QM_BAD_CHECKSUM);
  if (slot.error == ChunkError::Read) ThrowQM(QM_READ_FAILED, m_in.Path());
  return slot;
}

void ChunkReader::Hand(uint64_t index) {
  // Without helpers the one batch is written here and now.
  if (!m_threaded) {
    WriteBatch(At(index), index);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    At(index).decrypted = true;
  }
  m_changed.notify_all();
}

uint64_t ChunkReader::Finish() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] { return m_writerDone; });
  ThrowIfWriterFailed();
  return m_written;
}

// Decrypts the slot's chunks one after another into its plain bytes.
void DecryptSlot(CAlgorithm& cipher, Slot& slot, qm::progress::Sink* progress) {
  uint32_t plainAt = 0;
  for (Chunk& chunk : slot.chunks) {
    chunk.plainOffset = plainAt;
    chunk.plainLength = uint32_t(cipher.DecryptLength(chunk.cipherLength));
    cipher.DecryptTo(slot.cipher.get() + chunk.cipherOffset, chunk.cipherLength,
                     slot.plain.get() + plainAt);
    plainAt += chunk.plainLength;
    progress::Advance(progress, 4 + chunk.cipherLength);
  }
  slot.plainLength = plainAt;
}

}  // namespace

uint64_t ReadChunks(File& in, File& out, CAlgorithm& cipher, bool compress, qm::progress::Sink* progress,
                    uint64_t remaining, const uint8_t* ahead, uint32_t aheadLength) {
  if (remaining == 0) return 0;
  cipher.Restart();
  // The length prefixes are in `remaining` too: the helper makes a little
  // more keystream than the chunks use.
  crypto::KeystreamAhead keystream(cipher, remaining);
  ChunkReader reader(in, out, compress, remaining, ahead, aheadLength);
  for (uint64_t index = 0;; ++index) {
    Slot& slot = reader.WaitReady(index);
    DecryptSlot(cipher, slot, progress);
    const bool last = slot.last;
    reader.Hand(index);
    if (last) break;
  }
  return reader.Finish();
}

}  // namespace qm::engine
