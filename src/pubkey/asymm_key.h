#pragma once
// Key records of the public-key layer: one RSA key with the key ID, owner's
// name and e-mail, creation time, and the text envelope it was last read
// from. The record owns its strings and buffers but its destructor releases
// nothing: storage goes back through SetHeap or together with the heap. A
// copy shares the original's buffers.
#include <cstdint>

#include "platform/api.h"
#include "platform/heap.h"
#include "platform/win_types.h"

class QM_API CAsymmKey {
 public:
  static constexpr unsigned kKeyIdSize = 16;

  CAsymmKey();

  // Releases the strings, key and envelope to the current allocator, then
  // allocates from `heap` (null: the ordinary allocator) from now on.
  void SetHeap(QMHeap* heap);
  QMHeap* GetHeap() const { return m_heap; }

  void SetKeyID(const GUID& guid);
  void SetKeyID(const uint8_t* keyId);
  const uint8_t* GetKeyIDPbyte() const { return m_keyId; }
  GUID GetKeyIDGuid() const;

  // Null stores an empty text.
  void SetUserName(const char* name);
  void SetEmail(const char* email);
  const char* GetUserName() const { return m_userName; }
  const char* GetEmail() const { return m_email; }

  void SetCreationTime(const SYSTEMTIME& time);
  void SetCreationTimeFromStr(const uint8_t* fileTime8);
  FILETIME GetCreationTime() const { return m_creationTime; }
  const uint8_t* GetCreationTimeStr() const;

  void SetKey(const uint8_t* key, uint32_t length);
  const uint8_t* GetKey() const { return m_key; }
  uint32_t GetKeyLen() const { return m_keyLen; }

  void SetEnvelop(const uint8_t* envelope, uint32_t length);
  const uint8_t* GetEnvelop() const { return m_envelope; }
  uint32_t GetEnvLen() const { return m_envLen; }

  void SetKeySize(uint32_t bits) { m_keySize = bits; }
  uint32_t GetKeySize() const { return m_keySize; }
  void SetOffset(uint32_t offset) { m_offset = offset; }
  uint32_t GetOffset() const { return m_offset; }

 protected:
  // Zero-filled; throws std::bad_alloc when memory is exhausted.
  void* Allocate(uint32_t size);
  // `size` bytes are wiped before the block goes back.
  void Free(void* block, uint32_t size);

 private:
  void SetText(char*& field, const char* text);
  // The reuse rule of keys and envelopes: a larger buffer is cleared and
  // reused, anything else is replaced by one of exactly `length` bytes.
  void SetBytes(uint8_t*& field, uint32_t& fieldLength, const uint8_t* bytes, uint32_t length);
  void ReleaseAll();

  uint8_t m_keyId[kKeyIdSize];
  char* m_userName;
  char* m_email;
  FILETIME m_creationTime;
  uint32_t m_keySize;
  uint32_t m_keyLen;
  uint8_t* m_key;
  uint8_t* m_envelope;
  uint32_t m_envLen;
  uint32_t m_offset;
  QMHeap* m_heap;
};

class QM_API CPublicKey : public CAsymmKey {};

class QM_API CPrivateKey : public CAsymmKey {
 public:
  // Protects the DER with the password (string encryption, code 3) and
  // stores the result as the key; false, with the key unchanged and the
  // failure already reported, when the encryption fails.
  bool SetPrivateKey(const char* password, const uint8_t* der, uint32_t length);
  // Writes GetKeyLen() bytes of unprotected DER into `out`. A wrong password
  // is not detected here: it yields bytes that fail to decode.
  void GetPrivateKey(const char* password, uint8_t* out) const;

 private:
  // Kept for callers that share the record layout; never read.
  [[maybe_unused]] uint8_t m_reserved[40] = {};
};

namespace qm::pubkey {

// The current time, as SYSTEMTIME in UTC.
SYSTEMTIME CurrentSystemTime();
FILETIME SystemTimeToFileTime(const SYSTEMTIME& time);

}  // namespace qm::pubkey
