#pragma once
// The symmetric key of a processing object: key ID, key bytes, IV, the
// password they came from, and the salt and key check that let a reader
// recognise the right password or key.
#include <cstddef>
#include <cstdint>

#include "platform/api.h"
#include "platform/win_types.h"

class CAlgorithm;

class QM_API CSymKey {
 public:
  static constexpr unsigned kKeyIdSize = 16;
  static constexpr unsigned kKeySize = 255;
  static constexpr unsigned kIvSize = 16;
  static constexpr unsigned kPasswordSize = 300;
  static constexpr unsigned kSaltSize = 20;
  static constexpr unsigned kStoredSize = 8;  // bytes of salt and check stored in files
  // The failure of a key file whose length is not the cipher's.
  static constexpr char kWrongKeyFileSize[] =
      "Failed to read key file. Probably, the archive was not encrypted with the maximal key length.";

  CSymKey();
  CSymKey(const CSymKey& other);
  CSymKey& operator=(const CSymKey& other);
  ~CSymKey();

  void Reset();
  void SetAlgorithm(CAlgorithm* algorithm) { m_algorithm = algorithm; }
  CAlgorithm* GetAlgorithm() const { return m_algorithm; }

  const uint8_t* GetKey() const { return m_key; }
  const uint8_t* GetIV() const { return m_iv; }
  const uint8_t* GetSalt() const { return m_salt; }
  const uint8_t* GetKeyCheck() const { return m_keyCheck; }
  const uint8_t* GetKeyIDStr() const { return m_keyId; }
  GUID GetKeyID() const;
  uint32_t GetKeyLen() const { return m_keyLength; }
  const char* GetPassword() const { return m_password; }
  // Zeroes the 300-byte buffer, then writes key ID, key and IV back to back.
  void GetIDKeyIV(uint8_t* out300) const;

  // Raw key material; keyLength -1 means the cipher's maximum. A null iv
  // takes the block-size bytes that follow the key.
  void SetKeyInfo(const uint8_t* keyId, const uint8_t* key, const uint8_t* iv, int keyLength);
  // kind 1: `material` is a key file path; other kinds: a key block in memory.
  void SetKeyInfo(const void* material, uint8_t kind);
  void GenerateKeyFromPassword(const char* password, int freshSalt);
  int VerifySetPassword(const char* password, const uint8_t* storedSalt, const uint8_t* storedCheck);
  // VerifySetPassword for a password whose key and IV with this salt are
  // known already (`derived`: key then IV, as GenerateKeyFromPassword made
  // them for the cipher as configured now): the same fields and result,
  // without deriving again.
  int VerifySetDerived(const char* password, const uint8_t* storedSalt, const uint8_t* storedCheck,
                       const uint8_t* derived);
  int VerifySetKey(const void* material, uint8_t kind, const uint8_t* storedSalt,
                   const uint8_t* storedCheck);
  void GenerateNewKey();
  void ExportNewKey(uint8_t* keyIdOut16, uint8_t* keyOut255, uint8_t* ivOut16) const;

  // The SHA-1 stretching function; inLen and outLen are 16-bit.
  static void Mash(const uint8_t* in, uint16_t inLen, uint8_t* out, uint16_t outLen, unsigned rounds);

 private:
  void GenerateKeyCheck();
  // key check = SHA-1(key || IV || salt[0..8)) for the key as it stands.
  void ComputeKeyBasedCheck(uint8_t* check20) const;
  // The cipher's maximum key length and block size; throws when no cipher is
  // linked or it is unconfigured, since every derivation depends on both.
  unsigned MaxKeyLength() const;
  unsigned BlockSize() const;
  // Salts and the seed of random keys come from the kernel's generator.
  static void DrawRandom(uint8_t* out, size_t length);
  void CopyFrom(const CSymKey& other);
  // Sets the password field and the key and IV from `material` (key then IV).
  void TakeDerived(const char* password, size_t length, const uint8_t* material);

  CAlgorithm* m_algorithm = nullptr;
  uint8_t m_keyId[kKeyIdSize];
  uint32_t m_keyLength = 0;
  uint8_t m_key[kKeySize];
  uint8_t m_iv[kIvSize];
  char m_password[kPasswordSize];
  uint8_t m_salt[kSaltSize];
  uint8_t m_keyCheck[kSaltSize];
};

namespace qm::crypto {

// SHA-1 of the data into a buffer of at least 20 bytes; false, with nothing
// written, when the buffer is smaller or the data missing. HashSHA exports it.
bool Sha1(const uint8_t* data, uint32_t length, uint8_t* digest, uint32_t digestSize);

}  // namespace qm::crypto
