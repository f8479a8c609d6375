/*
 * Implements the key record's storage. Every string and byte buffer comes from the record's QMHeap
 * when one is set, or else from calloc and free, and is wiped before it goes back. A setter either
 * reuses a buffer that is already larger, or allocates the new block before freeing the old one,
 * so a std::bad_alloc leaves the old value in place. It also turns UTC wall-clock time into the
 * stored FILETIME count of 100-nanosecond ticks.
 */
#include "pubkey/asymm_key.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include <crypto++/misc.h>

#include "platform/guid.h"

// The 8 creation-time bytes of the stored format are the FILETIME as it lies
// in memory on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "records keep FILETIME in stored byte order");
static_assert(sizeof(FILETIME) == 8);

CAsymmKey::CAsymmKey()
    : m_keyId{},
      m_userName(nullptr),
      m_email(nullptr),
      m_creationTime{},
      m_keySize(0),
      m_keyLen(0),
      m_key(nullptr),
      m_envelope(nullptr),
      m_envLen(0),
      m_offset(0),
      m_heap(nullptr) {}

void* CAsymmKey::Allocate(uint32_t size) {
  // At least one byte is asked of calloc, so a zero-size request still gets a non-null block and
  // is not taken for exhaustion.
  void* block = m_heap ? m_heap->Allocate(size) : std::calloc(1, size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void CAsymmKey::Free(void* block, uint32_t size) {
  if (!block) return;
  // The wipe covers exactly `size` bytes, so callers pass what the block holds: strlen plus one
  // for texts, and the stored length for keys and envelopes.
  CryptoPP::SecureWipeBuffer(static_cast<uint8_t*>(block), size);
  if (m_heap)
    m_heap->Free(block);
  else
    std::free(block);
}

void CAsymmKey::ReleaseAll() {
  if (m_userName) Free(m_userName, uint32_t(std::strlen(m_userName) + 1));
  if (m_email) Free(m_email, uint32_t(std::strlen(m_email) + 1));
  Free(m_envelope, m_envLen);
  Free(m_key, m_keyLen);
  m_userName = m_email = nullptr;
  m_envelope = m_key = nullptr;
}

void CAsymmKey::SetHeap(QMHeap* heap) {
  // Blocks must go back to the allocator that gave them, so they are released before the heap is
  // swapped.
  ReleaseAll();
  m_heap = heap;
}

void CAsymmKey::SetKeyID(const GUID& guid) { qm::platform::GuidToKeyId(guid, m_keyId); }

void CAsymmKey::SetKeyID(const uint8_t* keyId) {
  if (keyId) std::memcpy(m_keyId, keyId, kKeyIdSize);
}

GUID CAsymmKey::GetKeyIDGuid() const { return qm::platform::KeyIdToGuid(m_keyId); }

void CAsymmKey::SetText(char*& field, const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  // The old buffer is reused only when its text is strictly longer. For example, "bob" (3) over
  // "alice" (5) is copied in place, while "cat" over "bob" gets a new block, allocated before the
  // old one is freed.
  if (field && std::strlen(field) > length) {
    std::memcpy(field, text, length + 1);
    return;
  }
  char* fresh = static_cast<char*>(Allocate(uint32_t(length + 1)));
  std::memcpy(fresh, text, length + 1);
  if (field) Free(field, uint32_t(std::strlen(field) + 1));
  field = fresh;
}

void CAsymmKey::SetUserName(const char* name) { SetText(m_userName, name); }

void CAsymmKey::SetEmail(const char* email) { SetText(m_email, email); }

void CAsymmKey::SetCreationTime(const SYSTEMTIME& time) {
  m_creationTime = qm::pubkey::SystemTimeToFileTime(time);
}

void CAsymmKey::SetCreationTimeFromStr(const uint8_t* fileTime8) {
  if (fileTime8) std::memcpy(&m_creationTime, fileTime8, sizeof m_creationTime);
}

const uint8_t* CAsymmKey::GetCreationTimeStr() const {
  return reinterpret_cast<const uint8_t*>(&m_creationTime);
}

void CAsymmKey::SetBytes(uint8_t*& field, uint32_t& fieldLength, const uint8_t* bytes,
                         uint32_t length) {
  if (!bytes) length = 0;
  // For example, a 256-byte key set to 128 bytes is cleared and reused with length 128. Setting
  // 256 bytes after that allocates anew, since 128 is not greater than 256.
  if (field && fieldLength > length) {
    std::memset(field, 0, fieldLength);
    if (length) std::memcpy(field, bytes, length);
    fieldLength = length;
    return;
  }
  // Allocate first, so a failed allocation leaves the old value whole.
  uint8_t* fresh = length ? static_cast<uint8_t*>(Allocate(length)) : nullptr;
  if (length) std::memcpy(fresh, bytes, length);
  Free(field, fieldLength);
  field = fresh;
  fieldLength = length;
}

void CAsymmKey::SetKey(const uint8_t* key, uint32_t length) { SetBytes(m_key, m_keyLen, key, length); }

void CAsymmKey::SetEnvelop(const uint8_t* envelope, uint32_t length) {
  SetBytes(m_envelope, m_envLen, envelope, length);
}

namespace qm::pubkey {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDelta = 11'644'473'600;

}  // namespace

SYSTEMTIME CurrentSystemTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  ::gmtime_r(&now.tv_sec, &parts);
  SYSTEMTIME time;
  time.wYear = uint16_t(parts.tm_year + 1900);
  time.wMonth = uint16_t(parts.tm_mon + 1);
  time.wDayOfWeek = uint16_t(parts.tm_wday);
  time.wDay = uint16_t(parts.tm_mday);
  time.wHour = uint16_t(parts.tm_hour);
  time.wMinute = uint16_t(parts.tm_min);
  time.wSecond = uint16_t(parts.tm_sec);
  time.wMilliseconds = uint16_t(now.tv_nsec / 1'000'000);
  return time;
}

FILETIME SystemTimeToFileTime(const SYSTEMTIME& time) {
  tm parts{};
  parts.tm_year = time.wYear - 1900;
  parts.tm_mon = time.wMonth - 1;
  parts.tm_mday = time.wDay;
  parts.tm_hour = time.wHour;
  parts.tm_min = time.wMinute;
  parts.tm_sec = time.wSecond;
  const int64_t seconds = int64_t(::timegm(&parts)) + kEpochDelta;
  const uint64_t ticks =
      seconds < 0 ? 0 : uint64_t(seconds) * kTicksPerSecond + uint64_t(time.wMilliseconds) * 10'000;
  FILETIME result;
  result.dwLowDateTime = uint32_t(ticks);
  result.dwHighDateTime = uint32_t(ticks >> 32);
  return result;
}

}  // namespace qm::pubkey
