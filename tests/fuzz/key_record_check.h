#pragma once
// The key record targets' shared check: the fields of a record that parsed
// encode to DER that parses back to the same fields.
#include <string>

#include "fuzz_support.h"
#include "pubkey/asymm_key.h"
#include "pubkey/key_envelope.h"

namespace qmfuzz {

// A record that gives its storage back when it goes.
struct OwnedRecord : CPublicKey {
  ~OwnedRecord() { SetHeap(nullptr); }
};

inline void CheckFieldsRoundTrip(const CAsymmKey& record) {
  const std::string fields = qm::pubkey::EncodeKeyFields(record);
  const std::string envelope = qm::pubkey::EncodeEnvelopeBase64(fields);
  OwnedRecord again;
  qm::pubkey::ParseKeyEnvelope(reinterpret_cast<const uint8_t*>(envelope.data()), uint32_t(envelope.size()),
                               again);
  if (qm::pubkey::EncodeKeyFields(again) != fields) Fail("a record's fields do not survive their own envelope");
}

}  // namespace qmfuzz
