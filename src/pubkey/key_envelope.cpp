/*
 * Converts a key record to and from its envelope. EncodeKeyFields writes the seven fields as
 * consecutive DER items with no enclosing sequence, and EncodeEnvelopeBase64 wraps them into
 * Base64 lines. ParseKeyEnvelope undoes both, pulling the items out of a byte queue in the same
 * order and setting the record field by field. Encoding and parsing must keep one field order; a
 * field added to one needs the same place in the other.
 */
#include "pubkey/key_envelope.h"

#include <crypto++/asn.h>
#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/queue.h>

#include <algorithm>
#include <cstring>

#include "frame/qm_exception.h"
#include "pubkey/asymm_key.h"

namespace qm::pubkey {

namespace {

using CryptoPP::byte;

void EncodeText(CryptoPP::BufferedTransformation& out, const char* text) {
  const char* value = text ? text : "";
  CryptoPP::DEREncodeOctetString(out, reinterpret_cast<const byte*>(value), std::strlen(value));
}

// A text field ends at its first zero byte, if it has one.
std::string DecodeText(CryptoPP::BufferedTransformation& in) {
  CryptoPP::SecByteBlock bytes;
  CryptoPP::BERDecodeOctetString(in, bytes);
  const byte* end = std::find(bytes.begin(), bytes.end(), byte(0));
  return std::string(reinterpret_cast<const char*>(bytes.begin()), end - bytes.begin());
}

}  // namespace

std::string EncodeKeyFields(const CAsymmKey& record) {
  std::string der;
  CryptoPP::StringSink out(der);
  // The version goes first, so the parser can refuse an unknown layout before reading the rest. It
  // is a DER INTEGER, like the key size.
  CryptoPP::DEREncodeUnsigned<CryptoPP::word32>(out, kEnvelopeVersion);
  CryptoPP::DEREncodeOctetString(out, record.GetKeyIDPbyte(), CAsymmKey::kKeyIdSize);
  EncodeText(out, record.GetUserName());
  EncodeText(out, record.GetEmail());
  CryptoPP::DEREncodeOctetString(out, record.GetCreationTimeStr(), sizeof(FILETIME));
  CryptoPP::DEREncodeUnsigned<CryptoPP::word32>(out, record.GetKeySize());
  CryptoPP::DEREncodeOctetString(out, record.GetKey(), record.GetKeyLen());
  return der;
}

std::string EncodeEnvelopeBase64(const std::string& bytes) {
  std::string text;
  CryptoPP::StringSource source(bytes, true,
                                new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), true,
                                                            kEnvelopeLineLength));
  return text;
}

std::string EncodeKeyEnvelope(const CAsymmKey& record) {
  return EncodeEnvelopeBase64(EncodeKeyFields(record));
}

void ParseKeyEnvelope(const uint8_t* envelope, uint32_t length, CAsymmKey& record, uint64_t* leftover) {
  if (!envelope) length = 0;
  // The raw text is kept before decoding starts, so it stays in the record even when a later field
  // throws. Fields are set in order, so a throw leaves the earlier ones already replaced.
  record.SetEnvelop(envelope, length);

  CryptoPP::ByteQueue fields;
  CryptoPP::Base64Decoder decoder(new CryptoPP::Redirector(fields));
  decoder.Put(envelope, length);
  decoder.MessageEnd();

  CryptoPP::word32 version = 0;
  CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(fields, version);
  if (version != kEnvelopeVersion) ThrowQM(QM_WRITE_FAILED);

  CryptoPP::SecByteBlock keyId;
  CryptoPP::BERDecodeOctetString(fields, keyId);
  // A longer ID is accepted and only its first 16 bytes are kept; a shorter one raises
  // BERDecodeErr. The time field follows the same rule with 8 bytes.
  if (keyId.size() < CAsymmKey::kKeyIdSize) CryptoPP::BERDecodeError();
  record.SetKeyID(keyId.data());
  record.SetUserName(DecodeText(fields).c_str());
  record.SetEmail(DecodeText(fields).c_str());

  CryptoPP::SecByteBlock time;
  CryptoPP::BERDecodeOctetString(fields, time);
  if (time.size() < sizeof(FILETIME)) CryptoPP::BERDecodeError();
  record.SetCreationTimeFromStr(time.data());

  CryptoPP::word32 keySize = 0;
  CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(fields, keySize);
  record.SetKeySize(keySize);

  CryptoPP::SecByteBlock key;
  CryptoPP::BERDecodeOctetString(fields, key);
  record.SetKey(key.data(), uint32_t(key.size()));
  if (leftover) *leftover = fields.MaxRetrievable();
}

}  // namespace qm::pubkey
