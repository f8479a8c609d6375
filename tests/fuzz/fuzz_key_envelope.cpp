// The record envelope (Base64 of seven DER fields) from outside: a record
// that parses encodes its fields again, and they parse to the same fields.
#include <cryptopp/cryptlib.h>

#include "frame/qm_exception.h"
#include "key_record_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qmfuzz::OwnedRecord record;
  try {
    qm::pubkey::ParseKeyEnvelope(data, uint32_t(size), record);
  } catch (CQMException* failure) {
    failure->Delete();
    return 0;
  } catch (const CryptoPP::Exception&) {
    return 0;
  }
  if (record.GetEnvLen() != size) qmfuzz::Fail("the record does not keep its envelope");
  qmfuzz::CheckFieldsRoundTrip(record);
  return 0;
}
