/*
 * Builds reference entry bytes to compare the writer against. Pieces cuts the source into
 * 65,536-byte pieces and may zlib-compress each with libdeflate. BuildEntry encrypts each piece
 * with the processor's cipher, encrypts the fixed fields and the name in a second pass with mode
 * 3, then joins header, chunks and a trailing Adler-32. SetUpWriter and SetUpKey give a writer and
 * a reader the same key: the password, or the block KeyBlock builds from a seed. The rest are
 * shared helpers, including a progress block that cancels through file-scope counters.
 */
#include "entry_reference.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include "crypto/algorithm.h"
#include "engine/format/entry_chunk_zlib.h"

namespace entrytest {

namespace {

// Writes the value little-endian, lowest byte first: 0x01020304 appends the bytes 04 03 02 01.
void Append32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += char(uint8_t(value >> (8 * i)));
}

std::string AsString(const qm::crypto::Bytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The pump is a plain function pointer with no room for state, so its count and threshold live
// here; constructing a second CancelAfter resets the count of the first.
int g_pumpCalls = 0;
int g_cancelAt = 0;

void CountingPump(QMProgress* block) {
  // Clears running on the g_cancelAt-th call and on every call after it; with g_cancelAt at 0 the
  // first call already clears it.
  if (++g_pumpCalls >= g_cancelAt) block->running = 0;
}

}  // namespace

std::vector<std::string> Pieces(const std::string& data, bool compress) {
  std::vector<std::string> pieces;
  // At least one piece is always emitted: a 131,072-byte source gives two full pieces and then an
  // empty third, and an empty source gives one empty piece. The offset is clamped so substr never
  // throws.
  for (size_t offset = 0;; offset += 65536) {
    std::string piece = data.substr(std::min(offset, data.size()), 65536);
    const bool last = piece.size() < 65536;
    if (compress) {
      // libdeflate at the writer's level: the reader's side of the format
      // is checked against zlib itself in the format's tests.
      std::string packed(66203, '\0');
      // A fresh compressor is made for each piece; libdeflate returns 0 when the output buffer is
      // too small, and that is turned into a throw.
      libdeflate_compressor* compressor = libdeflate_alloc_compressor(qm::engine::kPieceLevel);
      const size_t length =
          libdeflate_zlib_compress(compressor, piece.data(), piece.size(), packed.data(), packed.size());
      libdeflate_free_compressor(compressor);
      if (length == 0) throw std::runtime_error("compress failed");
      piece = packed.substr(0, length);
    }
    pieces.push_back(piece);
    if (last) return pieces;
  }
}

std::string BuildEntry(CCryptProcessor& keyed, const RefEntry& entry) {
  CAlgorithm& cipher = keyed.Cipher();
  // Restarting puts the cipher back in its initial state, so the first piece is encrypted as the
  // writer encrypts its first piece.
  cipher.Restart();
  std::string chunks;
  for (const std::string& piece : entry.pieces) {
    const std::string sealed =
        AsString(cipher.Encrypt(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
    Append32(chunks, uint32_t(sealed.size()));
    chunks += sealed;
  }
  std::string fields;
  Append32(fields, entry.sourceSize);
  Append32(fields, entry.creation.dwLowDateTime);
  Append32(fields, entry.creation.dwHighDateTime);
  Append32(fields, entry.lastWrite.dwLowDateTime);
  Append32(fields, entry.lastWrite.dwHighDateTime);
  fields += entry.name;
  // The fields are encrypted after another restart with mode 3, and the saved mode is then
  // restored so the processor leaves in the mode it came with.
  const uint8_t mode = cipher.Mode();
  cipher.Restart();
  cipher.Configure(cipher.Algorithm(), 3);
  const std::string hidden =
      AsString(cipher.Encrypt(reinterpret_cast<const uint8_t*>(fields.data()), fields.size()));
  cipher.Configure(cipher.Algorithm(), mode);

  const bool keyBased = entry.flags & 1;
  std::string header(1, char(22));
  // For example, a 5-byte name with no key ID and 100 chunk bytes give a headerLength of 44 + 5 =
  // 49 and a stored length of 149.
  const uint32_t headerLength = 44 + (keyBased ? 16 : 0) + uint32_t(entry.name.size());
  Append32(header, headerLength + uint32_t(chunks.size()));
  header += char(entry.flags);
  header += char(entry.code);
  header.append(reinterpret_cast<const char*>(entry.salt), 8);
  header.append(reinterpret_cast<const char*>(entry.check), 8);
  if (keyBased) header.append(reinterpret_cast<const char*>(entry.keyId), 16);
  // The first 20 encrypted bytes are the five 32-bit fields; the name's length byte goes between
  // them and the encrypted name.
  header += hidden.substr(0, 20);
  header += char(entry.name.size());
  header += hidden.substr(20);
  std::string whole = header + chunks;
  // The checksum covers the header and the chunks and is appended little-endian.
  Append32(whole, Adler(whole));
  return whole;
}

// Gives 16 ID bytes counting up from idSeed, then key-length plus block-size seeded random bytes,
// so the same seed and algorithm always give the same block. Both setups use seed 7 so the writer
// and the reader agree.
std::string KeyBlock(CCryptProcessor& processor, uint8_t idSeed) {
  const unsigned keyLength = processor.Cipher().MaxKeyLength();
  const unsigned blockSize = processor.Cipher().BlockSize();
  std::string block;
  for (unsigned i = 0; i < 16; ++i) block += char(idSeed + i);
  block += RandomBytes(keyLength + blockSize, idSeed);
  return block;
}

void SetUpWriter(CCryptProcessor& processor, uint8_t code, bool keyBased, uint8_t flags) {
  processor.SetAlgMode(code);
  if (keyBased) {
    const std::string block = KeyBlock(processor, 7);
    processor.UseKeyMaterial(block.data(), 2, CCryptProcessor::Salt::Fresh);
  } else {
    processor.UseKeyMaterial(kPassword, 0, CCryptProcessor::Salt::Fresh);
  }
  // Bit 1 is forced on when key material is used, and BuildEntry tests the same bit.
  processor.SetFlags(flags | (keyBased ? 1 : 0));
}

void SetUpKey(CCryptProcessor& processor, uint8_t code, bool keyBased, const std::string& path) {
  processor.SetAlgMode(code);
  if (!keyBased) {
    processor.Key().GenerateKeyFromPassword(kPassword, 0);
    return;
  }
  const std::string block = KeyBlock(processor, 7);
  processor.Key().SetKeyInfo(block.data(), 2);
  (void)path;
}

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  // Each byte keeps the low 8 bits of one 32-bit draw, so a given seed always yields the same
  // bytes.
  for (char& byte : bytes) byte = char(generator());
  return bytes;
}

std::string TextBytes(size_t size) {
  static const char* words[] = {"entry ", "chunk ", "header ", "the ", "of ", "cipher\n", "piece "};
  std::mt19937 generator(42);
  std::string text;
  while (text.size() < size) text += words[generator() % 7];
  // Whole words are appended until the size is reached and the tail is then cut, possibly
  // mid-word. Because the seed is fixed, equal sizes give equal text.
  text.resize(size);
  return text;
}

uint32_t Adler(const std::string& bytes) {
  // Starts from 1, Adler-32's initial value.
  return uint32_t(adler32_z(1, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

uint32_t U32At(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  // Reads four bytes little-endian, the inverse of Append32; at() throws when fewer than four
  // bytes follow offset.
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes.at(offset + i));
  return value;
}

void Reseal(std::string& entry) {
  // Drops the old 4-byte trailer and recomputes Adler-32 over what remains, so a test can alter
  // bytes and still pass the checksum.
  entry.resize(entry.size() - 4);
  Append32(entry, Adler(entry));
}

CancelAfter::CancelAfter(int calls) {
  g_pumpCalls = 0;
  g_cancelAt = calls;
  block.pump = CountingPump;
}

// With the threshold back at 0, any later pump through a stale block clears running at once.
CancelAfter::~CancelAfter() { g_cancelAt = 0; }

int CancelAfter::Calls() const { return g_pumpCalls; }

}  // namespace entrytest
