// Plain SHA-1 for callers of the library, exported by name.
#include <cryptopp/sha.h>

#include "crypto/sym_key.h"

extern "C" int HashSHA(const uint8_t* data, uint32_t length, uint8_t* digest, uint32_t digestSize) {
  if (!digest || digestSize < CryptoPP::SHA1::DIGESTSIZE) return 0;
  if (!data && length > 0) return 0;
  CryptoPP::SHA1().CalculateDigest(digest, data, length);
  return 1;
}
