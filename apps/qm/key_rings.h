#pragma once
// The key rings as the commands see them: read whole, and a key picked out
// by what a user can type.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli_common.h"
#include "operations/keyring_ops.h"

namespace qmcli {

// The records of one key ring, alive as long as this object.
class KeyRingSnapshot {
 public:
  explicit KeyRingSnapshot(bool isPrivate);
  const std::vector<CAsymmKey*>& Records() const { return m_records.records; }

 private:
  qm::ops::KeyRecords m_records;
};

// Ends the command when a key operation did not end well, with the
// library's text or, when it had none, `fallback`.
void EndWithKeyOutcome(const qm::ops::Outcome& outcome, const std::string& fallback);

// The key ID in the GUID text form.
std::string KeyIdText(const CAsymmKey& key);

// The SHA-256 of the key's public key bytes in upper-case hex, in groups of
// four digits for reading aloud over a telephone: "1A2B 3C4D ...".
std::string Fingerprint(const CAsymmKey& key);

// A key by its whole fingerprint (spaces and colons ignored, any case), its
// GUID, a unique prefix of the GUID, or a unique e-mail address.
const CAsymmKey& FindKey(const std::vector<CAsymmKey*>& records, const std::string& keyId);

}  // namespace qmcli
