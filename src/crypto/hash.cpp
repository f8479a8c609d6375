// Plain SHA-1 for callers of the library.
#include <cryptopp/sha.h>

#include "crypto/sym_key.h"

namespace qm::crypto {

bool Sha1(const uint8_t* data, uint32_t length, uint8_t* digest, uint32_t digestSize) {
  if (!digest || digestSize < CryptoPP::SHA1::DIGESTSIZE) return false;
  if (!data && length > 0) return false;
  CryptoPP::SHA1().CalculateDigest(digest, data, length);
  return true;
}

}  // namespace qm::crypto
