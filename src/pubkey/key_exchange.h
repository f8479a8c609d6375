#pragma once
// The key-ring operations as the exports define them: a failure's text lands
// in `err` when one is given, else in a message box, and each returns what
// its export returns (a count or -1, 1 or 0). The exports are thin callers;
// the operations layer calls them with a buffer and keeps the text.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pubkey/key_ring.h"

class CAsymmKey;
class CPublicKey;
struct QMHeap;
struct QMKeyVector;

namespace qm::pubkey {

// The configured key ring; -1 without a message when no path is configured.
int32_t ReadConfiguredKeyRing(QMHeap* heap, QMKeyVector* keys, KeyRing ring, char* err, uint32_t errSize);
// Every armored public key of a text file, in order.
int32_t ImportKeyFile(const char* path, QMHeap* heap, QMKeyVector* keys, char* err, uint32_t errSize);
// Every armored public key of a text already in memory (a clipboard's), in order.
int32_t ImportKeyText(std::string_view text, QMHeap* heap, QMKeyVector* keys, char* err, uint32_t errSize);
// Hands the armored key to the user's mail program.
int SendPublicKey(const CPublicKey* record, char* err, uint32_t errSize);
// Told of an armored key that does not decode: the number of its message in
// the mailbox (from 1) and why.
using BadMailKey = std::function<void(uint32_t message, const std::string& reason)>;
// The armored public keys of the local mailbox; `*count` is the capacity on
// entry and the number filled on return. A key that does not decode ends the
// reading with its error, unless `onBadKey` is given: then it is told there
// and the reading goes on with the next message.
int ReadKeyMail(CPublicKey** records, uint32_t* count, char* err, uint32_t errSize,
                const BadMailKey& onBadKey = {});
// Removes the record at `offset` of a configured key ring when it holds `keyId`.
int DeleteKeyRecord(KeyRing ring, uint32_t offset, const uint8_t* keyId, char* err, uint32_t errSize);
// Appends the record to the configured public key ring.
int AddPublicKey(const CAsymmKey* record, char* err, uint32_t errSize);

}  // namespace qm::pubkey
