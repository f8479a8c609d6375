#pragma once
// The record envelope: seven DER fields (version, key ID, name, e-mail,
// creation time, key size, key bytes) in Base64 with a line feed after every
// 72 characters and after the last line. It is the body of a key ring record
// and of an armored public key.
#include <cstdint>
#include <string>

#include "platform/api.h"

class CAsymmKey;

namespace qm::pubkey {

constexpr uint32_t kEnvelopeVersion = 1;
constexpr unsigned kEnvelopeLineLength = 72;

// The seven fields of `record` as DER, before Base64.
QM_API std::string EncodeKeyFields(const CAsymmKey& record);
// The envelope text of `record`.
QM_API std::string EncodeKeyEnvelope(const CAsymmKey& record);
// Base64 with the envelope's line breaks.
QM_API std::string EncodeEnvelopeBase64(const std::string& bytes);

// Keeps the text as the record's envelope and decodes the fields into it.
// A version other than 1 raises CQMException code 1; malformed DER raises
// the cipher library's BERDecodeErr ("BER decode error"). `leftover`, when
// given, receives the number of decoded bytes after the seven fields.
QM_API void ParseKeyEnvelope(const uint8_t* envelope, uint32_t length, CAsymmKey& record,
                      uint64_t* leftover = nullptr);

}  // namespace qm::pubkey
