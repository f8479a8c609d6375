#pragma once
// A symmetric key as bytes, in the two layouts it travels in. Both carry the
// key bytes and the IV of the key's cipher; they differ in where the key ID
// goes and in how a key shorter than the cipher's longest is laid out.
#include <cstddef>
#include <cstdint>

#include "platform/secret.h"

class CSymKey;

namespace qm::crypto {

enum class KeyBlockLayout : uint8_t {
  // Key ID (16 bytes), the key followed by zeros up to the cipher's longest
  // key, the IV: the key material of kind 2 that the processing objects take
  // (a key file holds the same bytes). Its length follows from the cipher
  // alone, so a shorter key cannot be told from its padding.
  Padded,
  // The key bytes followed directly by the IV, as long as the key is, with
  // the key ID apart: the secret of the key-information block that the key
  // exports and the session key exchange, whose length word tells where the
  // IV starts.
  Packed,
};

// The key in `layout` into `block` (replaced). The key's cipher must be
// linked and configured (std::logic_error otherwise).
void EncodeKeyBlock(const CSymKey& key, KeyBlockLayout layout, platform::Secret& block);

// Sets `key` (a fresh salt and key check, as every raw key gets) from the
// `size` bytes of `block` in `layout`. Padded: the block must hold at least
// the cipher's 16 + K + B bytes, and the key ID comes from it. Packed: the
// key is `size` minus the block size long, which must be 1 up to the
// cipher's longest key, and its ID is `keyId` (zero when null). False, with
// `key` untouched, when the bytes cannot be a key of the cipher.
bool DecodeKeyBlock(CSymKey& key, KeyBlockLayout layout, const uint8_t* block, size_t size,
                    const uint8_t* keyId = nullptr);

}  // namespace qm::crypto
