// The SHA-1 stretching function behind password derivation and random keys.
#include <cstring>

#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include "crypto/sym_key.h"

namespace {

constexpr unsigned kDigest = CryptoPP::SHA1::DIGESTSIZE;

// block[i .. i+20) = SHA-1(0x00 || (i mod 256) || data) for every i = 0, 20, ... below `end`.
void FillDigests(uint8_t* block, unsigned end, const uint8_t* data, size_t length) {
  CryptoPP::SHA1 sha;
  for (unsigned i = 0; i < end; i += kDigest) {
    const uint8_t prefix[2] = {0, uint8_t(i % 256)};
    sha.Update(prefix, sizeof prefix);
    sha.Update(data, length);
    sha.Final(block + i);
  }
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
