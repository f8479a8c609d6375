/*
 * Holds one symmetric key together with the data that proves it: key ID, key bytes, IV, password
 * text, a 20-byte salt and a 20-byte check, all in fixed arrays that Reset and the destructor
 * wipe. A key comes in as raw bytes or a key file through SetKeyInfo, as a password stretched by
 * Mash through GenerateKeyFromPassword, or as a password with its key and IV already derived
 * through VerifySetDerived. Each Verify method first installs the candidate and the 8 stored salt
 * bytes, then recomputes the check and compares its first 8 bytes. Key length and block size come
 * from the linked CAlgorithm, which must be set and configured before any of these calls.
 */
#include "crypto/sym_key.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <cryptopp/misc.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include "crypto/algorithm.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/guid.h"
#include "crypto/key_kind.h"

namespace {

// The password is one of the operands of a 16-bit Mash input length.
constexpr size_t kMaxPasswordLength = 0xFFFF - CSymKey::kStoredSize;
// The format fixes this count; the configured mash iterations apply only to random keys.
constexpr unsigned kPasswordRounds = 200;

// SHA-1(password || salt[0..8)); a null password hashes as empty text.
void PasswordCheck(const char* password, const uint8_t* salt, uint8_t* check20) {
  CryptoPP::SHA1 sha;
  if (password) sha.Update(reinterpret_cast<const uint8_t*>(password), std::strlen(password));
  // Only the first 8 salt bytes go in, the part that files store, so a check can be recomputed
  // from a file alone.
  sha.Update(salt, CSymKey::kStoredSize);
  sha.Final(check20);
}

// Reads a key file of exactly `size` bytes; nothing of the key is touched on failure.
CryptoPP::SecByteBlock ReadKeyFile(const char* path, size_t size) {
  using namespace qm::platform;
  // A missing path counts as a wrong key; only a file of the wrong length gets its own message.
  if (!path || !*path) ThrowQM(QM_INVALID_KEY);
  File file = File::Open(path, Access::Read, Share::ReadWrite, Disposition::OpenExisting);
  if (!file.IsOpen()) ThrowQM(QM_INVALID_KEY);
  // The length must be exact: ID, key at the cipher's maximum length and one block of IV. A key
  // file made for a shorter key is refused here.
  if (file.Size() != int64_t(size)) ThrowQM(QM_MESSAGE, CSymKey::kWrongKeyFileSize);
  CryptoPP::SecByteBlock block(size);
  if (!file.ReadExact(block, size)) ThrowQM(QM_INVALID_KEY);
  return block;
}

}  // namespace

CSymKey::CSymKey() { Reset(); }

// The algorithm pointer is shared, not duplicated; nothing in this class deletes it.
CSymKey::CSymKey(const CSymKey& other) { CopyFrom(other); }

CSymKey& CSymKey::operator=(const CSymKey& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// Wiping on destruction keeps key, IV and password bytes out of freed memory.
CSymKey::~CSymKey() { Reset(); }

void CSymKey::CopyFrom(const CSymKey& other) {
  m_algorithm = other.m_algorithm;
  m_keyLength = other.m_keyLength;
  std::memcpy(m_keyId, other.m_keyId, sizeof m_keyId);
  std::memcpy(m_key, other.m_key, sizeof m_key);
  std::memcpy(m_iv, other.m_iv, sizeof m_iv);
  std::memcpy(m_password, other.m_password, sizeof m_password);
  std::memcpy(m_salt, other.m_salt, sizeof m_salt);
  std::memcpy(m_keyCheck, other.m_keyCheck, sizeof m_keyCheck);
}

void CSymKey::Reset() {
  CryptoPP::SecureWipeArray(m_keyId, sizeof m_keyId);
  CryptoPP::SecureWipeArray(m_key, sizeof m_key);
  CryptoPP::SecureWipeArray(m_iv, sizeof m_iv);
  CryptoPP::SecureWipeArray(reinterpret_cast<uint8_t*>(m_password), sizeof m_password);
  CryptoPP::SecureWipeArray(m_salt, sizeof m_salt);
  CryptoPP::SecureWipeArray(m_keyCheck, sizeof m_keyCheck);
  // m_algorithm stays linked, so SetKeyInfo can call Reset after it has read the cipher's sizes.
  m_keyLength = 0;
}

unsigned CSymKey::MaxKeyLength() const {
  if (!m_algorithm || m_algorithm->MaxKeyLength() == 0)
    throw std::logic_error("CSymKey: the cipher is not configured");
  return m_algorithm->MaxKeyLength();
}

unsigned CSymKey::BlockSize() const {
  if (!m_algorithm || m_algorithm->BlockSize() == 0)
    throw std::logic_error("CSymKey: the cipher is not configured");
  return m_algorithm->BlockSize();
}

GUID CSymKey::GetKeyID() const { return qm::platform::KeyIdToGuid(m_keyId); }

void CSymKey::GetIDKeyIV(uint8_t* out300) const {
  if (!out300) throw std::invalid_argument("CSymKey::GetIDKeyIV: null buffer");
  // The block size is read before the buffer is wiped, so a throw for an unconfigured cipher
  // leaves the buffer untouched. Example: a 32-byte key and a 16-byte block put the ID in bytes
  // 0-15, the key in 16-47 and the IV in 48-63, and leave 64-299 zero.
  const unsigned blockSize = BlockSize();
  CryptoPP::SecureWipeArray(out300, size_t(300));
  std::memcpy(out300, m_keyId, kKeyIdSize);
  std::memcpy(out300 + kKeyIdSize, m_key, m_keyLength);
  std::memcpy(out300 + kKeyIdSize + m_keyLength, m_iv, blockSize);
}

void CSymKey::SetKeyInfo(const uint8_t* keyId, const uint8_t* key, const uint8_t* iv, int keyLength) {
  const unsigned blockSize = BlockSize();
  // Example: -1 with a cipher maximum of 32 gives 32; -5 fails the first test below and 300 fails
  // the second.
  const unsigned length = keyLength == -1 ? MaxKeyLength() : unsigned(keyLength);
  if (keyLength < -1 || length > kKeySize)
    throw std::invalid_argument("CSymKey::SetKeyInfo: key length out of range");
  // Validation comes first, so a bad length leaves the key as it was. From here on the ID is zero
  // unless keyId is given.
  Reset();
  m_keyLength = length;
  if (keyId) std::memcpy(m_keyId, keyId, kKeyIdSize);
  // A null key stores only the length and the ID; key, IV, salt and check stay zero.
  if (!key) return;
  std::memcpy(m_key, key, length);
  std::memcpy(m_iv, iv ? iv : key + length, blockSize);
  GenerateKeyCheck();
}

void CSymKey::SetKeyInfo(const void* material, uint8_t kind) {
  const unsigned keyLength = MaxKeyLength();
  // Example: a 32-byte maximum key and a 16-byte block make 16+32+16 = 64 bytes, which is the
  // exact size a key file must have.
  const size_t size = kKeyIdSize + keyLength + BlockSize();
  if (!material) ThrowQM(QM_INVALID_KEY);
  CryptoPP::SecByteBlock block;
  if (qm::crypto::IsKeyFile(qm::crypto::KeyKind(kind))) {
    block = ReadKeyFile(static_cast<const char*>(material), size);
  } else {
    // `material` must supply at least `size` bytes; nothing here can check how many it holds.
    block.Assign(static_cast<const uint8_t*>(material), size);
  }
  // Passing the full length sends this through the raw-key path, so a fresh salt and key check
  // follow.
  SetKeyInfo(block.data(), block.data() + kKeyIdSize, block.data() + kKeyIdSize + keyLength,
             int(keyLength));
}

void CSymKey::GenerateKeyFromPassword(const char* password, int freshSalt) {
  const unsigned keyLength = MaxKeyLength();
  const unsigned blockSize = BlockSize();
  if (!password) throw std::invalid_argument("CSymKey::GenerateKeyFromPassword: null password");
  const size_t length = std::strlen(password);
  if (length > kMaxPasswordLength) throw std::invalid_argument("CSymKey: password too long");

  // Zero keeps m_salt as the Verify methods set it from a file; nonzero draws a new salt and
  // computes the password check that goes with it.
  if (freshSalt) {
    DrawRandom(m_salt, kSaltSize);
    PasswordCheck(password, m_salt, m_keyCheck);
  }
  // Built before the password field is written: the caller may pass GetPassword().
  CryptoPP::SecByteBlock input(length + kStoredSize);
  // The password length limit keeps this input at 0xFFFF bytes or fewer, so the 16-bit casts below
  // do not wrap.
  std::memcpy(input, password, length);
  std::memcpy(input + length, m_salt, kStoredSize);

  CryptoPP::SecByteBlock material(keyLength + blockSize);
  // Key and IV come out of one stream, e.g. 48 bytes for a 32-byte key and a 16-byte block.
  Mash(input, uint16_t(input.size()), material, uint16_t(material.size()), kPasswordRounds);
  // The copy inside `input` is passed rather than `password`. When the caller passed
  // GetPassword(), TakeDerived would otherwise wipe the source before copying it.
  TakeDerived(reinterpret_cast<const char*>(input.data()), length, material);
}

void CSymKey::TakeDerived(const char* password, size_t length, const uint8_t* material) {
  const unsigned keyLength = MaxKeyLength();
  const unsigned blockSize = BlockSize();
  // When the text is the field itself, wiping first would erase it, so the field is left as it is.
  if (password != m_password) {
    CryptoPP::SecureWipeArray(reinterpret_cast<uint8_t*>(m_password), sizeof m_password);
    // At most 299 characters are kept, so the wiped buffer still ends in a zero, although the key
    // was derived from the full text.
    std::memcpy(m_password, password, std::min<size_t>(length, kPasswordSize - 1));
  }
  // Both arrays are wiped whole first, so no bytes of a longer earlier key or IV remain past the
  // new lengths.
  CryptoPP::SecureWipeArray(m_key, sizeof m_key);
  CryptoPP::SecureWipeArray(m_iv, sizeof m_iv);
  std::memcpy(m_key, material, keyLength);
  std::memcpy(m_iv, material + keyLength, blockSize);
  m_keyLength = keyLength;
}

void CSymKey::GenerateKeyCheck() {
  // The salt must be drawn first because the check hashes it.
  DrawRandom(m_salt, kSaltSize);
  ComputeKeyBasedCheck(m_keyCheck);
}

void CSymKey::ComputeKeyBasedCheck(uint8_t* check20) const {
  CryptoPP::SHA1 sha;
  sha.Update(m_key, m_keyLength);
  sha.Update(m_iv, BlockSize());
  sha.Update(m_salt, kStoredSize);
  sha.Final(check20);
}

int CSymKey::VerifySetPassword(const char* password, const uint8_t* storedSalt,
                               const uint8_t* storedCheck) {
  if (!storedSalt || !storedCheck) throw std::invalid_argument("CSymKey::VerifySetPassword: null salt or check");
  // Only 8 salt bytes are restored; the other 12 keep what they held, and neither the derivation
  // nor the check reads them.
  std::memcpy(m_salt, storedSalt, kStoredSize);
  // A null password keeps the current key and is checked as empty text. Any other password has its
  // key and IV derived with the stored salt.
  if (password) GenerateKeyFromPassword(password, 0);
  PasswordCheck(password, m_salt, m_keyCheck);
  // The key fields stay set even on a mismatch; 1 means the first 8 check bytes match.
  return std::memcmp(m_keyCheck, storedCheck, kStoredSize) == 0 ? 1 : 0;
}

int CSymKey::VerifySetDerived(const char* password, const uint8_t* storedSalt, const uint8_t* storedCheck,
                              const uint8_t* derived) {
  if (!password || !storedSalt || !storedCheck || !derived)
    throw std::invalid_argument("CSymKey::VerifySetDerived: null argument");
  const size_t length = std::strlen(password);
  if (length > kMaxPasswordLength) throw std::invalid_argument("CSymKey: password too long");
  std::memcpy(m_salt, storedSalt, kStoredSize);
  // `derived` is taken as given; only the password check below can reveal that it does not belong
  // to this salt.
  TakeDerived(password, length, derived);
  PasswordCheck(password, m_salt, m_keyCheck);
  return std::memcmp(m_keyCheck, storedCheck, kStoredSize) == 0 ? 1 : 0;
}

int CSymKey::VerifySetKey(const void* material, uint8_t kind, const uint8_t* storedSalt,
                          const uint8_t* storedCheck) {
  if (!storedSalt || !storedCheck) throw std::invalid_argument("CSymKey::VerifySetKey: null salt or check");
  // A null material checks the key already held.
  if (material) SetKeyInfo(material, kind);
  // This must come after SetKeyInfo, which draws a fresh salt that would otherwise replace the
  // stored one.
  std::memcpy(m_salt, storedSalt, kStoredSize);
  ComputeKeyBasedCheck(m_keyCheck);
  return std::memcmp(m_keyCheck, storedCheck, kStoredSize) == 0 ? 1 : 0;
}
