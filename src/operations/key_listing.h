#pragma once
// The keys as a person sees them: both key rings joined by key ID, each key
// with the fingerprint that is read aloud to its owner, and armored keys
// read from a text in memory. What every front end lists and confirms
// before it adds a key.
#include <string>
#include <vector>

#include "operations/keyring_ops.h"
#include "platform/api.h"

namespace qm::ops {

// The SHA-256 of the key's public key bytes in upper-case hex, in groups of
// four digits for reading aloud over a telephone: "1A2B 3C4D ...".
QM_API std::string KeyFingerprint(const CAsymmKey& key);
// The key ID in the GUID text form.
QM_API std::string KeyIdText(const CAsymmKey& key);

// One key pair, or the half of it that the rings hold.
struct KeyListEntry {
  const CAsymmKey* publicKey = nullptr;   // null: the private ring holds a key whose public half is gone
  const CAsymmKey* privateKey = nullptr;  // null: no private key is held
  std::string fingerprint;                // of the public half; empty without one
  // The record that names the key: the public one when there is one.
  const CAsymmKey& Record() const { return publicKey ? *publicKey : *privateKey; }
};

struct KeyListing {
  KeyRecords publicRing;
  KeyRecords privateRing;
  std::vector<KeyListEntry> keys;  // the public ring's order, then private keys without a public half
  Outcome privateRead;             // how reading the private ring ended
};
// Reads both configured rings. The outcome is the public ring's; a private
// ring that cannot be read leaves every key without its private half and
// says why in `privateRead`.
QM_API Outcome ListKeys(KeyListing& out);

// Every armored public key of `text`; Done with none when it holds none.
QM_API Outcome ReadKeyText(const std::string& text, KeyRecords& out);

// A private key backup at `output` (ExportPrivateKey); an existing file
// there is removed first when `replace`, else it refuses.
QM_API Outcome BackUpPrivateKey(const CAsymmKey& key, const std::string& output, bool replace);

}  // namespace qm::ops
