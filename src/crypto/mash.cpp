// The SHA-1 stretching function behind password derivation and random keys.
#include <cstdint>
#include <cstring>

#include <cryptopp/misc.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include "crypto/sym_key.h"

namespace {

constexpr unsigned kDigest = CryptoPP::SHA1::DIGESTSIZE;
constexpr unsigned kBlock = CryptoPP::SHA1::BLOCKSIZE;

// block[i .. i+20) = SHA-1(0x00 || (i mod 256) || data) for every i = 0, 20, ... below `end`.
// The digests' messages differ in their second byte only, so the message is
// padded once and each digest runs the compression function over it
// directly: a hash object's buffering and padding per digest cost a password
// derivation, which every file of a run pays, more than the hashing itself.
void FillDigests(uint8_t* block, unsigned end, const uint8_t* data, size_t length) {
  using CryptoPP::word32;
  const size_t message = 2 + length;
  // Room for the 0x80 byte and the 64-bit length in bits.
  const size_t padded = (message + 1 + 8 + kBlock - 1) / kBlock * kBlock;
  CryptoPP::SecByteBlock bytes(padded);
  std::memset(bytes, 0, padded);
  if (length) std::memcpy(bytes + 2, data, length);
  bytes[message] = 0x80;
  const uint64_t bits = uint64_t(message) * 8;
  for (unsigned k = 0; k < 8; ++k) bytes[padded - 1 - k] = uint8_t(bits >> (8 * k));
  // The compression function takes big-endian words; byte 1 is the second
  // byte of word 0.
  CryptoPP::SecBlock<word32, CryptoPP::AllocatorWithCleanup<word32, true>> words(padded / 4);
  for (size_t w = 0; w < padded / 4; ++w) {
    const uint8_t* b = bytes + 4 * w;
    words[w] = word32(b[0]) << 24 | word32(b[1]) << 16 | word32(b[2]) << 8 | word32(b[3]);
  }
  const word32 first = words[0];
  alignas(16) word32 state[kDigest / 4];
  for (unsigned i = 0; i < end; i += kDigest) {
    words[0] = first | word32(i % 256) << 16;
    CryptoPP::SHA1::InitState(state);
    for (size_t at = 0; at < padded / 4; at += kBlock / 4) CryptoPP::SHA1::Transform(state, words + at);
    for (unsigned w = 0; w < kDigest / 4; ++w) {
      block[i + 4 * w] = uint8_t(state[w] >> 24);
      block[i + 4 * w + 1] = uint8_t(state[w] >> 16);
      block[i + 4 * w + 2] = uint8_t(state[w] >> 8);
      block[i + 4 * w + 3] = uint8_t(state[w]);
    }
  }
  CryptoPP::SecureWipeArray(state, kDigest / 4);
}

}  // namespace

void CSymKey::Mash(const uint8_t* in, uint16_t inLen, uint8_t* out, uint16_t outLen, unsigned rounds) {
  if (outLen == 0) return;
  // The block is a whole number of digests so the last one always fits.
  const unsigned n = outLen - 1u + kDigest - ((outLen - 1u) % kDigest);
  CryptoPP::SecByteBlock block(n);
  FillDigests(block, outLen, in, inLen);
  if (rounds > 1) {
    CryptoPP::SecByteBlock scratch(n);
    for (unsigned round = 1; round < rounds; ++round) {
      std::memcpy(scratch, block, n);
      FillDigests(block, n, scratch, n);
    }
  }
  std::memcpy(out, block, outLen);
}
