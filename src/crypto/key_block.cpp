/*
 * Turns a key's ID, key bytes and IV into one of two byte layouts and back. Both directions are
 * sized from the cipher linked to the key, and CipherOf runs first, so a key without a configured
 * cipher throws before any byte is read or written.
 */
#include "crypto/key_block.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "crypto/algorithm.h"
#include "crypto/sym_key.h"

namespace qm::crypto {

namespace {

const CAlgorithm& CipherOf(const CSymKey& key) {
  const CAlgorithm* cipher = key.GetAlgorithm();
  if (!cipher || cipher->MaxKeyLength() == 0 || cipher->BlockSize() == 0)
    throw std::logic_error("key block: the key's cipher is not configured");
  return *cipher;
}

}  // namespace

void EncodeKeyBlock(const CSymKey& key, KeyBlockLayout layout, platform::Secret& block) {
  const CAlgorithm& cipher = CipherOf(key);
  const size_t blockSize = cipher.BlockSize();
  const size_t keyLength = key.GetKeyLen();
  block.Clear();
  if (layout == KeyBlockLayout::Packed) {
    block.Resize(keyLength + blockSize);
    std::memcpy(block.data(), key.GetKey(), keyLength);
    std::memcpy(block.data() + keyLength, key.GetIV(), blockSize);
    return;
  }
  // A key longer than the cipher takes is cut to what the cipher reads.
  const size_t maxLength = cipher.MaxKeyLength();
  // Example: with a 32-byte longest key and a 16-byte block, the block is 16 + 32 + 16 = 64 bytes,
  // and the IV starts at byte 48 whatever the key's own length.
  block.Resize(CSymKey::kKeyIdSize + maxLength + blockSize);
  std::memcpy(block.data(), key.GetKeyIDStr(), CSymKey::kKeyIdSize);
  std::memcpy(block.data() + CSymKey::kKeyIdSize, key.GetKey(), std::min(keyLength, maxLength));
  std::memcpy(block.data() + CSymKey::kKeyIdSize + maxLength, key.GetIV(), blockSize);
}

bool DecodeKeyBlock(CSymKey& key, KeyBlockLayout layout, const uint8_t* block, size_t size,
                    const uint8_t* keyId) {
  // The cipher is checked before `block`, so a null block with an unconfigured key throws rather
  // than returning false.
  const CAlgorithm& cipher = CipherOf(key);
  const size_t blockSize = cipher.BlockSize();
  const size_t maxLength = cipher.MaxKeyLength();
  if (!block) return false;
  if (layout == KeyBlockLayout::Padded) {
    if (size < CSymKey::kKeyIdSize + maxLength + blockSize) return false;
    // Bytes past 16 + K + B are ignored, and the key always takes all K bytes, padding included.
    key.SetKeyInfo(block, block + CSymKey::kKeyIdSize, block + CSymKey::kKeyIdSize + maxLength, int(maxLength));
    return true;
  }
  // Checked in this order so that size - blockSize never wraps. With a 16-byte block and a 32-byte
  // longest key, sizes 17 to 48 pass, and 16 or 49 fail.
  if (size <= blockSize || size - blockSize > maxLength) return false;
  const size_t keyLength = size - blockSize;
  key.SetKeyInfo(keyId, block, block + keyLength, int(keyLength));
  return true;
}

}  // namespace qm::crypto
