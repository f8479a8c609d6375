#include "crypto/cipher_factory.h"

#include <cryptopp/argnames.h>
#include <cryptopp/algparam.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/des.h>
#include <cryptopp/gost.h>
#include <cryptopp/mars.h>
#include <cryptopp/rc6.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/serpent.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include "crypto/algorithm.h"

namespace qm::crypto {
namespace {

constexpr int kRc6Rounds = 20;

// The library's classes check key lengths more narrowly than the ciphers'
// own definitions (Blowfish up to 56 bytes, CAST-256/MARS/RC6 on coarser
// steps, Serpent and Twofish only 16/24/32), yet their unchecked keying
// runs the full standard schedule for every catalogue length: Blowfish
// cycles the key over the 18 P-array words, CAST-256 and Twofish zero-pad,
// Serpent appends one 1 bit, MARS and RC6 take any whole number of words or
// bytes. So a catalogue length the class refuses is keyed past its check.
template <class Direction>
std::unique_ptr<CryptoPP::BlockCipher> Keyed(const uint8_t* key, size_t keyLength, bool catalogueLength,
                                             const CryptoPP::NameValuePairs& params) {
  auto cipher = std::make_unique<Direction>();
  if (catalogueLength && !cipher->IsValidKeyLength(keyLength))
    cipher->UncheckedSetKey(key, static_cast<unsigned>(keyLength), params);
  else
    cipher->SetKey(key, keyLength, params);
  return cipher;
}

template <class Cipher>
BlockCipherPair MakePair(const uint8_t* key, size_t keyLength, bool catalogueLength,
                         const CryptoPP::NameValuePairs& params = CryptoPP::g_nullNameValuePairs) {
  return {Keyed<typename Cipher::Encryption>(key, keyLength, catalogueLength, params),
          Keyed<typename Cipher::Decryption>(key, keyLength, catalogueLength, params)};
}

}  // namespace

bool IsCatalogueKeyLength(unsigned algorithm, size_t keyLength) {
  const AlgorithmInfo* info = FindAlgorithm(algorithm);
  return info && keyLength >= info->minKeyLength && keyLength <= info->maxKeyLength &&
         (keyLength - info->minKeyLength) % info->keyLengthStep == 0;
}

BlockCipherPair MakeBlockCiphers(unsigned algorithm, const uint8_t* key, size_t keyLength) {
  const bool listed = IsCatalogueKeyLength(algorithm, keyLength);
  switch (algorithm) {
    case ALG_AES: return MakePair<CryptoPP::Rijndael>(key, keyLength, listed);
    case ALG_BLOWFISH: return MakePair<CryptoPP::Blowfish>(key, keyLength, listed);
    case ALG_CAST256: return MakePair<CryptoPP::CAST256>(key, keyLength, listed);
    case ALG_GOST: return MakePair<CryptoPP::GOST>(key, keyLength, listed);
    case ALG_SQUARE: return MakePair<CryptoPP::Square>(key, keyLength, listed);
    case ALG_MARS: return MakePair<CryptoPP::MARS>(key, keyLength, listed);
    case ALG_RC6:
      return MakePair<CryptoPP::RC6>(key, keyLength, listed,
                                     CryptoPP::MakeParameters(CryptoPP::Name::Rounds(), kRc6Rounds));
    case ALG_SERPENT: return MakePair<CryptoPP::Serpent>(key, keyLength, listed);
    case ALG_TRIPLEDES: return MakePair<CryptoPP::DES_EDE3>(key, keyLength, listed);
    case ALG_TWOFISH: return MakePair<CryptoPP::Twofish>(key, keyLength, listed);
    default: return {};
  }
}

}  // namespace qm::crypto
