#pragma once
// The key-ring operations: read a ring or a file of armored keys, add new
// public keys, armor, remove and mail a key, read keys from the mailbox, and
// make a new key pair. A failure is Failed with the library's text (which
// may be empty when the library had nothing to say). Called on one thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "operations/outcome.h"
#include "platform/api.h"
#include "platform/heap.h"
#include "platform/win_types.h"
#include "pubkey/asymm_key.h"
#include "pubkey/key_pair.h"
#include "pubkey/key_ring.h"

namespace qm::progress {
class Sink;
}

namespace qm::ops {

// Records read from a ring, a file or the mailbox; they live as long as this value.
struct KeyRecords {
  std::unique_ptr<QMHeap> heap;
  std::vector<CAsymmKey*> records;
  std::vector<CPublicKey> mailed;  // the mailbox's records, which `records` points into
  std::vector<pubkey::DamagedKeyRecord> damaged;  // a ring's records that could not be read
};

// Every intact record of a configured key ring; each damaged one is left out
// with a warning that names the file and where the record stands.
QM_API Outcome ReadKeyRing(pubkey::KeyRing ring, KeyRecords& out);
// Every armored public key of a text file.
QM_API Outcome ReadKeyFile(const std::string& path, KeyRecords& out);
// The armored public keys of the local mailbox, at most `capacity`; a key
// that does not decode is left out with a warning.
QM_API Outcome ReadKeyMail(uint32_t capacity, KeyRecords& out);

// Adds the keys whose IDs the public key ring does not hold yet: `done`
// counts those added, `skipped` those already there. A ring with a damaged
// record is refused whole and left as it is.
QM_API Outcome AddNewPublicKeys(const std::vector<CAsymmKey*>& keys);
// The armored text of a public key; written to `output` unless that is empty.
QM_API Outcome ExportPublicKey(const CAsymmKey& key, const std::string& output, std::string& armored);
// A backup of a private key: its record as the private ring stores it,
// still protected by its password, as a ring of its own at `output`,
// created new and readable by its owner only.
QM_API Outcome ExportPrivateKey(const CAsymmKey& key, const std::string& output);
// Adds the records of a private key backup whose IDs the private ring does
// not hold yet: `done` counts those added, `skipped` those already there;
// Failed when the file holds no key record, or when the private ring has a
// damaged record (it is then left as it is).
QM_API Outcome ImportPrivateKeys(const std::string& path);
// Removes the key (as read, at its offset) from its ring.
QM_API Outcome DeleteKey(pubkey::KeyRing ring, const CAsymmKey& key);
// Hands the key to the user's mail program.
QM_API Outcome SendPublicKey(const CPublicKey& key);

struct KeyPairRequest {
  std::string name;
  std::string email;
  platform::Secret passphrase;  // protects the private key
  pubkey::PathsPageStep openPaths;
  // Pumped while the primes are searched; a cancel there ends the
  // operation with code 56 and nothing written.
  progress::Sink* progress = nullptr;
};
struct KeyPairOutcome : Outcome {
  GUID id{};
};
QM_API KeyPairOutcome GenerateKeyPair(const KeyPairRequest& request);
// The key-ring paths question of GenerateKeyPair on its own, for a front end
// that asks on its GUI thread and then generates on another: Failed with the
// library's text when the user declines.
QM_API Outcome EnsureKeyPairPaths(const pubkey::PathsPageStep& openPaths);

}  // namespace qm::ops
