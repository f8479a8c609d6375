// Reading key ring files into caller-owned heaps and arrays.
#include <crypto++/secblock.h>

#include <crypto++/cryptlib.h>

#include <new>

#include "frame/call_frame.h"
#include "frame/qm_exception.h"
#include "pubkey/asymm_key.h"
#include "pubkey/key_envelope.h"
#include "pubkey/key_exchange.h"
#include "pubkey/key_ring.h"
#include "pubkey/pubkey_exports.h"

namespace qm::pubkey {

namespace {

// Both texts are formats for WithPath, which puts the path in place of %s.
const char kNotExists[] = "Cannot open the file:\n%s\nFile does not exists.";
const char kOpenedElsewhere[] = "Cannot open the file:\n%s\nFile is probably opened by another application.";

// The record's type follows the ring, and it is tied to `heap` through SetHeap. A null block
// raises std::bad_alloc instead of returning null.
CAsymmKey* NewRecord(QMHeap& heap, KeyRing ring) {
  const size_t size = ring == KeyRing::Private ? sizeof(CPrivateKey) : sizeof(CPublicKey);
  void* block = heap.Allocate(size);
  if (!block) throw std::bad_alloc();
  CAsymmKey* record =
      ring == KeyRing::Private ? static_cast<CAsymmKey*>(new (block) CPrivateKey())
                               : static_cast<CAsymmKey*>(new (block) CPublicKey());
  record->SetHeap(&heap);
  return record;
}

// The length field is read least significant byte first: bytes 10 00 00 00 give 16, and bytes 00
// 01 00 00 give 256.
uint32_t GetLength(const uint8_t in[4]) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// A vector with no slots may have a null items pointer; any other vector needs its array.
bool ValidArguments(QMHeap* heap, QMKeyVector* keys) {
  return heap && keys && (keys->items || keys->size == 0);
}

}  // namespace

// Reading stops at the end of the file or when the caller's slots are full, so a ring with more
// records than keys.size gives keys.size of them and leaves the rest unread. Each record's offset
// is where its length field stands, which is the offset that CheckRecord in the delete path checks
// against.
uint32_t ReadKeyRecords(QMHeap& heap, QMKeyVector& keys, platform::File& file, KeyRing ring) {
  using platform::SeekFrom;
  const std::string& path = file.Path();
  const int64_t size = file.Size();
  if (size < 0 || file.Seek(0, SeekFrom::Begin) != 0) ThrowQM(QM_WRITE_FAILED, path);

  uint32_t count = 0;
  int64_t position = 0;
  while (position < size && count < keys.size) {
    // Offsets are stored as 32-bit numbers.
    if (position > int64_t(UINT32_MAX)) ThrowQM(QM_WRITE_FAILED, path);
    CAsymmKey* record = NewRecord(heap, ring);
    record->SetOffset(uint32_t(position));

    uint8_t lengthBytes[4];
    // Fewer than four bytes left means the file ends inside a length field.
    if (size - position < 4 || !file.ReadExact(lengthBytes, 4)) ThrowQM(QM_WRITE_FAILED, path);
    const uint32_t length = GetLength(lengthBytes);
    // The length is checked against what the file holds before anything
    // of that size is allocated.
    if (int64_t(length) > size - position - 4) ThrowQM(QM_WRITE_FAILED, path);
    CryptoPP::SecByteBlock text(length);
    if (!file.ReadExact(text.data(), length)) ThrowQM(QM_WRITE_FAILED, path);

    ParseKeyEnvelope(text.data(), length, *record);
    keys.items[count++] = record;
    // A record at 0 whose length is 100 puts the next length field at 104.
    position += 4 + int64_t(length);
  }
  return count;
}

// The index is shown counting from 1. For example, index 2 at offset 1234 whose length overruns
// the file reads "record 3 at byte offset 1234 runs past the end of the file (...); it and any
// records after it cannot be read".
std::string DescribeDamage(const DamagedKeyRecord& damage) {
  return "record " + std::to_string(damage.index + 1) + " at byte offset " + std::to_string(damage.offset) + " " +
         damage.reason +
         (damage.restUnreadable ? "; it and any records after it cannot be read" : "; it was skipped");
}

std::string DamagedRingRefusal(const std::string& path, const DamagedKeyRecord& damage) {
  return path + " is damaged: " + DescribeDamage(damage) + ". Nothing was added to it";
}

// Unlike ReadKeyRecords, there is no slot limit. A record whose length fits but whose envelope
// fails is skipped, and reading goes on, because the length still says where the next record
// starts. A length that cannot be trusted ends the loop. A failed read of bytes the size says are
// present still throws.
std::vector<CAsymmKey*> ReadIntactKeyRecords(QMHeap& heap, platform::File& file, KeyRing ring,
                                             std::vector<DamagedKeyRecord>& damaged) {
  using platform::SeekFrom;
  const std::string& path = file.Path();
  const int64_t size = file.Size();
  if (size < 0 || file.Seek(0, SeekFrom::Begin) != 0) ThrowQM(QM_WRITE_FAILED, path);

  std::vector<CAsymmKey*> records;
  int64_t position = 0;
  for (uint32_t index = 0; position < size; ++index) {
    DamagedKeyRecord damage;
    damage.index = index;
    damage.offset = position;
    uint8_t lengthBytes[4];
    // For example, an 8-byte file holding one record of 4 + 2 bytes leaves 2 bytes at position 6,
    // which gives "only 2 bytes of its length are left".
    if (size - position < 4) {
      damage.reason = "is cut short: only " + std::to_string(size - position) + " bytes of its length are left";
      damage.restUnreadable = true;
      damaged.push_back(damage);
      break;
    }
    if (!file.ReadExact(lengthBytes, 4)) ThrowQM(QM_WRITE_FAILED, path);
    const uint32_t length = GetLength(lengthBytes);
    // A length past the end is either a cut file or a damaged length; in
    // both cases nothing tells where a next record would start.
    if (int64_t(length) > size - position - 4) {
      damage.reason = "runs past the end of the file (its length says " + std::to_string(length) + " bytes, " +
                      std::to_string(size - position - 4) + " are left)";
      damage.restUnreadable = true;
      damaged.push_back(damage);
      break;
    }
    // Offsets are stored as 32-bit numbers.
    if (position > int64_t(UINT32_MAX)) {
      damage.reason = "lies beyond the 4 GiB a key ring can hold";
      damage.restUnreadable = true;
      damaged.push_back(damage);
      break;
    }
    CryptoPP::SecByteBlock text(length);
    if (!file.ReadExact(text.data(), length)) ThrowQM(QM_WRITE_FAILED, path);

    CAsymmKey* record = NewRecord(heap, ring);
    record->SetOffset(uint32_t(position));
    // Bytes left after the seven fields mark the record as damaged even though every field parsed.
    uint64_t leftover = 0;
    try {
      ParseKeyEnvelope(text.data(), length, *record, &leftover);
      if (leftover != 0)
        damage.reason = "does not decode: " + std::to_string(leftover) + " bytes follow its fields";
    } catch (const CryptoPP::Exception& failure) {
      damage.reason = std::string("does not decode (") + failure.what() + ")";
    } catch (CException* failure) {
      // The library's own exceptions arrive as pointers and are released with Delete before the
      // record is listed.
      failure->Delete();
      damage.reason = "does not decode (its format version is not 1)";
    }
    if (damage.reason.empty())
      records.push_back(record);
    else
      damaged.push_back(damage);
    // Skipped records advance the position too, so the offsets of later records stay true.
    position += 4 + int64_t(length);
  }
  return records;
}

// Only the first damaged record in file order is named in the refusal, even when more are listed.
void RequireWholeKeyRing(platform::File& file, KeyRing ring) {
  QMHeap scratch;
  std::vector<DamagedKeyRecord> damaged;
  ReadIntactKeyRecords(scratch, file, ring, damaged);
  if (damaged.empty()) return;
  ThrowQM(QM_MESSAGE, DamagedRingRefusal(file.Path(), damaged.front()));
}

// A missing file passes the check. An existing file that cannot be opened is reported with the
// kOpenedElsewhere text instead of being treated as whole.
void RequireWholeKeyRing(const std::string& path, KeyRing ring) {
  using namespace qm::platform;
  if (!FileExists(path)) return;
  File file = File::Open(path, Access::Read, Share::None, Disposition::OpenExisting);
  if (!file.IsOpen()) ThrowQM(QM_MESSAGE, WithPath(kOpenedElsewhere, path));
  RequireWholeKeyRing(file, ring);
}

// On any failure, the handle is closed here, so the caller must not read from it again. On success
// it stays open. The count is at most keys->size.
int32_t ReadKeyRingHandle(QMHeap* heap, QMKeyVector* keys, platform::File* file, KeyRing ring,
                          char* err, uint32_t errSize) {
  if (!ValidArguments(heap, keys) || !file || !file->IsOpen()) {
    frame::ReportErrorText("Invalid arguments.", err, errSize);
    return -1;
  }
  // A record that does not decode raises the cipher library's error; it is
  // reported by its text like every other reading failure instead of
  // leaving the export.
  frame::GuardPolicy policy = frame::OwnFailuresOnly();
  policy.catchStd = true;
  uint32_t count = 0;
  const int done = frame::GuardFormB(policy, err, errSize,
                                     [&] { count = ReadKeyRecords(*heap, *keys, *file, ring); });
  if (!done) {
    file->Close();
    return -1;
  }
  return int32_t(count);
}

int32_t ReadKeyRingFile(QMHeap* heap, QMKeyVector* keys, const char* path, KeyRing ring,
                        char* err, uint32_t errSize) {
  using namespace qm::platform;
  if (!ValidArguments(heap, keys) || !path) {
    frame::ReportErrorText("Invalid arguments.", err, errSize);
    return -1;
  }
  if (!FileExists(path)) {
    frame::ReportErrorText(WithPath(ring == KeyRing::Private ? kOpenedElsewhere : kNotExists, path),
                           err, errSize);
    return -1;
  }
  File file = File::Open(path, Access::ReadWrite, Share::None, Disposition::OpenExisting);
  if (!file.IsOpen()) {
    frame::ReportErrorText(WithPath(kOpenedElsewhere, path), err, errSize);
    return -1;
  }
  const int32_t count = ReadKeyRingHandle(heap, keys, &file, ring, err, errSize);
  file.Close();
  return count;
}

// Both vectors are emptied first. On -1, records holds nothing, while damaged keeps whatever was
// listed before the failure.
int32_t ReadIntactKeyRingFile(QMHeap& heap, const std::string& path, KeyRing ring,
                              std::vector<CAsymmKey*>& records, std::vector<DamagedKeyRecord>& damaged,
                              char* err, uint32_t errSize) {
  using namespace qm::platform;
  records.clear();
  damaged.clear();
  if (!FileExists(path)) {
    frame::ReportErrorText(WithPath(ring == KeyRing::Private ? kOpenedElsewhere : kNotExists, path), err, errSize);
    return -1;
  }
  File file = File::Open(path, Access::ReadWrite, Share::None, Disposition::OpenExisting);
  if (!file.IsOpen()) {
    frame::ReportErrorText(WithPath(kOpenedElsewhere, path), err, errSize);
    return -1;
  }
  frame::GuardPolicy policy = frame::OwnFailuresOnly();
  policy.catchStd = true;
  const int done = frame::GuardFormB(policy, err, errSize,
                                     [&] { records = ReadIntactKeyRecords(heap, file, ring, damaged); });
  file.Close();
  if (!done) {
    records.clear();
    return -1;
  }
  // Only intact records are counted; damaged ones are left out of the count.
  return int32_t(records.size());
}

// An unconfigured ring returns -1 without writing to `err`, because ConfiguredKeyPathQuiet reports
// nothing.
int32_t ReadConfiguredKeyRing(QMHeap* heap, QMKeyVector* keys, KeyRing ring, char* err, uint32_t errSize) {
  const std::string path = ConfiguredKeyPathQuiet(ring);
  if (path.empty()) return -1;
  return ReadKeyRingFile(heap, keys, path.c_str(), ring, err, errSize);
}

}  // namespace qm::pubkey
