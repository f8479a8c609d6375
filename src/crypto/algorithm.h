#pragma once
// The cipher: one (algorithm, mode) choice over the key bytes and IV of
// a CSymKey, with the cipher's own output-length and padding rules.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <cryptopp/secblock.h>

#include "platform/api.h"

class CSymKey;

namespace qm::crypto {

constexpr unsigned kAlgorithmCount = 10;
constexpr unsigned kMaxKeyLength = 255;
constexpr unsigned kMaxBlockSize = 16;

enum AlgorithmId : uint8_t {
  ALG_AES = 0, ALG_BLOWFISH, ALG_CAST256, ALG_GOST, ALG_SQUARE,
  ALG_MARS, ALG_RC6, ALG_SERPENT, ALG_TRIPLEDES, ALG_TWOFISH,
};
enum ModeId : uint8_t { MODE_ECB = 1, MODE_CBC = 2, MODE_OFB = 3, MODE_CFB = 4 };

struct AlgorithmInfo {
  const char* displayName;  // "AES", "Blowfish", ...
  const char* cliName;      // lower-case name for the command line: "aes", "blowfish", "cast256", ...
  unsigned blockSize;
  unsigned minKeyLength;
  unsigned maxKeyLength;
  unsigned keyLengthStep;
};
// Null for an id above 9.
QM_API const AlgorithmInfo* FindAlgorithm(unsigned id);
// Display names of modes 1-4 ("Electronic Code Book", ...); null otherwise.
QM_API const char* ModeDisplayName(unsigned mode);
// What a mode gives away when one key and IV cover several files or entries
// (a key file, an archive), for a caution where such a choice is made; null
// for Cipher Block Chaining, which shows only which ones begin with the same
// blocks, and for unknown modes.
QM_API const char* SharedKeyCaution(unsigned mode);

// code = 4 * algorithm + mode; the inverse as the formats define it.
inline uint8_t MakeAlgMode(unsigned algorithm, unsigned mode) { return uint8_t(algorithm * 4 + mode); }
inline void SplitAlgMode(unsigned code, unsigned& algorithm, unsigned& mode) {
  algorithm = (code - 1) / 4;
  mode = code - 4 * algorithm;
}

using Bytes = CryptoPP::SecByteBlock;

}  // namespace qm::crypto

class QM_API CAlgorithm {
 public:
  CAlgorithm();
  ~CAlgorithm();
  CAlgorithm(const CAlgorithm&) = delete;
  CAlgorithm& operator=(const CAlgorithm&) = delete;

  // Returns the minimum key length (the id itself for an algorithm above 9).
  unsigned Configure(unsigned algorithm, unsigned mode);
  unsigned ConfigureFromCode(unsigned code);
  // Rebuilds every cipher object from the key's bytes, key length and IV
  // (the keyed block ciphers are reused while algorithm and key bytes are
  // unchanged). Builds nothing without a key or for an algorithm above 9; a
  // key length outside the catalogue that the cipher cannot take throws
  // CryptoPP::InvalidKeyLength.
  void Restart();
  void ReleaseCiphers();

  qm::crypto::Bytes Encrypt(const uint8_t* data, size_t length);
  qm::crypto::Bytes Decrypt(const uint8_t* data, size_t length);
  // Caller-buffer forms for the streaming paths: `out` must hold
  // EncryptLength(length) or DecryptLength(length) bytes. Both lengths are 0
  // while the cipher has no cipher objects or an unknown mode.
  size_t EncryptLength(size_t length) const;
  size_t DecryptLength(size_t length) const;
  void EncryptTo(const uint8_t* data, size_t length, uint8_t* out);
  void DecryptTo(const uint8_t* data, size_t length, uint8_t* out);

  // In output feedback, lets a helper thread make the keystream of about
  // `expected` further bytes ahead of the calls that use it; the bytes are
  // the same. Stays serial for a short stream and in the other modes, whose
  // output depends on the data. The helper ends at StopKeystreamAhead, at
  // the next Restart or ReleaseCiphers, or with the cipher; until then the
  // cipher must stay on one thread. qm::crypto::KeystreamAhead holds it for
  // a scope.
  void StartKeystreamAhead(uint64_t expected);
  void StopKeystreamAhead();
  bool KeystreamAheadRunning() const;

  void SetKey(CSymKey* key) { m_key = key; }
  CSymKey* Key() const { return m_key; }

  unsigned MaxKeyLength() const { return m_maxKeyLength; }
  unsigned MinKeyLength() const { return m_minKeyLength; }
  unsigned KeyLengthStep() const { return m_keyLengthStep; }
  unsigned BlockSize() const { return m_blockSize; }
  uint8_t Algorithm() const { return m_algorithm; }
  uint8_t Mode() const { return m_mode; }

 private:
  struct Keyed;
  struct Ciphers;

  unsigned m_maxKeyLength = 0;
  unsigned m_minKeyLength = 0;
  unsigned m_keyLengthStep = 0;
  unsigned m_blockSize = 0;
  uint8_t m_algorithm = 0;
  uint8_t m_mode = 0;
  std::unique_ptr<Keyed> m_keyed;      // the keyed block ciphers; null when released
  std::unique_ptr<Ciphers> m_ciphers;  // the mode objects over them and the work buffer; null when released
  CSymKey* m_key = nullptr;
};

namespace qm::crypto {

// The keystream made ahead for one long stream, stopped however the scope
// ends (a cancel or a failure included).
class KeystreamAhead {
 public:
  KeystreamAhead(CAlgorithm& cipher, uint64_t expected) : m_cipher(cipher) {
    m_cipher.StartKeystreamAhead(expected);
  }
  ~KeystreamAhead() { m_cipher.StopKeystreamAhead(); }
  KeystreamAhead(const KeystreamAhead&) = delete;
  KeystreamAhead& operator=(const KeystreamAhead&) = delete;

 private:
  CAlgorithm& m_cipher;
};

}  // namespace qm::crypto
