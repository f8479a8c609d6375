#pragma once
// Keys the two directions of one catalogue block cipher from raw key bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <cryptopp/cryptlib.h>

namespace qm::crypto {

struct BlockCipherPair {
  std::unique_ptr<CryptoPP::BlockCipher> encryptor;
  std::unique_ptr<CryptoPP::BlockCipher> decryptor;
};

// True when the catalogue lists `keyLength` for the algorithm.
bool IsCatalogueKeyLength(unsigned algorithm, size_t keyLength);

// Both pointers null for an id above 9. Every catalogue key length is keyed
// with the cipher's standard schedule, also those the cipher class refuses;
// any other length goes through the class's own check and may throw
// CryptoPP::InvalidKeyLength.
BlockCipherPair MakeBlockCiphers(unsigned algorithm, const uint8_t* key, size_t keyLength);

}  // namespace qm::crypto
