// The key-ring exports, ordinals 14-27: readers, envelope decoding, mail,
// import, removal and the append of a public key.
#include <cstring>

#include "exports/export_table.h"
#include "frame/call_frame.h"
#include "pubkey/key_envelope.h"
#include "pubkey/key_exchange.h"
#include "pubkey/pubkey_exports.h"

using namespace qm::pubkey;

namespace {

// Shared by ordinals 20 and 21, which differ only in policy: both have catchAll off, and 21 also
// uses the QMOnly framework.
int ParseGuarded(const qm::frame::GuardPolicy& policy, const char* envelope, CAsymmKey* record, char* err,
                 uint32_t errSize) {
  // Checked before the guard, so bad arguments are reported through ReportErrorText and give 0
  // without entering GuardFormB.
  if (!envelope || !record) {
    qm::frame::ReportErrorText("Invalid arguments.", err, errSize);
    return 0;
  }
  const size_t length = std::strlen(envelope);
  // Where size_t is wider than 32 bits, a longer string would not survive the uint32_t cast below;
  // this check keeps that cast lossless.
  if (length > UINT32_MAX) {
    qm::frame::ReportErrorText("Invalid arguments.", err, errSize);
    return 0;
  }
  // The parse writes straight into *record; its result reaches the caller only through
  // GuardFormB's return value.
  return qm::frame::GuardFormB(policy, err, errSize, [&] {
    ParseKeyEnvelope(reinterpret_cast<const uint8_t*>(envelope), uint32_t(length), *record);
  });
}

}  // namespace

extern "C" int32_t QMReadPublicKeys(QMHeap* heap, QMKeyVector* keys, char* err, uint32_t errSize) {
  // The configured readers differ from one another only in the ring they select, here the public
  // one.
  return ReadConfiguredKeyRing(heap, keys, KeyRing::Public, err, errSize);
}

extern "C" int32_t QMReadPrivateKeys(QMHeap* heap, QMKeyVector* keys, char* err, uint32_t errSize) {
  return ReadConfiguredKeyRing(heap, keys, KeyRing::Private, err, errSize);
}

extern "C" int32_t QMReadPublicKeysFile(QMHeap* heap, QMKeyVector* keys, const char* path, char* err,
                                        uint32_t errSize) {
  // The path is passed on unchanged; any check on it is left to ReadKeyRingFile.
  return ReadKeyRingFile(heap, keys, path, KeyRing::Public, err, errSize);
}

extern "C" int32_t QMReadPublicKeysHandle(QMHeap* heap, QMKeyVector* keys, qm::platform::File* file,
                                          char* err, uint32_t errSize) {
  // The handle is passed on unchanged; ordinals 17 and 19 use OwnFailuresOnly in the export table.
  return ReadKeyRingHandle(heap, keys, file, KeyRing::Public, err, errSize);
}

extern "C" int32_t QMReadPrivateKeysFile(QMHeap* heap, QMKeyVector* keys, const char* path, char* err,
                                         uint32_t errSize) {
  return ReadKeyRingFile(heap, keys, path, KeyRing::Private, err, errSize);
}

extern "C" int32_t QMReadPrivateKeysHandle(QMHeap* heap, QMKeyVector* keys, qm::platform::File* file,
                                           char* err, uint32_t errSize) {
  return ReadKeyRingHandle(heap, keys, file, KeyRing::Private, err, errSize);
}

extern "C" int QMParseKeyEnvelope(const char* envelope, CAsymmKey* record, char* err, uint32_t errSize) {
  // The policy comes from this export's own address, so row 20's guard applies even though row 21
  // carries the same name.
  return ParseGuarded(qm::exports::PolicyOf<&QMParseKeyEnvelope>(), envelope, record, err, errSize);
}

extern "C" int QMParseKeyEnvelope2(const char* envelope, CAsymmKey* record, char* err, uint32_t errSize) {
  // Same parse as ordinal 20, guarded by row 21's policy.
  return ParseGuarded(qm::exports::PolicyOf<&QMParseKeyEnvelope2>(), envelope, record, err, errSize);
}

extern "C" int QMSendPublicKey(const CPublicKey* record, char* err, uint32_t errSize) {
  return SendPublicKey(record, err, errSize);
}

extern "C" int QMReadKeyMail(CPublicKey** records, uint32_t* count, char* err, uint32_t errSize) {
  return ReadKeyMail(records, count, err, errSize);
}

extern "C" int32_t QMImportKeyFile(const char* path, QMHeap* heap, QMKeyVector* keys, char* err,
                                   uint32_t errSize) {
  return ImportKeyFile(path, heap, keys, err, errSize);
}

extern "C" int DeletePrivateKey(uint32_t offset, const uint8_t* keyId, char* err, uint32_t errSize) {
  // The offset and key id go on unchanged; DeleteKeyRecord decides which record of the private
  // ring is removed.
  return DeleteKeyRecord(KeyRing::Private, offset, keyId, err, errSize);
}

extern "C" int DeletePublicKey(uint32_t offset, const uint8_t* keyId, char* err, uint32_t errSize) {
  // The same removal on the public ring.
  return DeleteKeyRecord(KeyRing::Public, offset, keyId, err, errSize);
}

extern "C" int QMAddPublicKey(const CAsymmKey* record, char* err, uint32_t errSize) {
  // The record is passed by pointer unchanged; AddPublicKey decides what a null record does.
  return AddPublicKey(record, err, errSize);
}
