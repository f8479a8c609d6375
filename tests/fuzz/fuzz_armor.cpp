// A text file of armored public keys from outside, imported as the key
// exchange does: every key imported has fields that survive their own
// envelope, and armored again it imports to the same fields. (The envelope
// text itself may lose a line feed on the way: an envelope that ends with a
// blank line before the end marker is armored without it.)
#include <vector>

#include "key_record_check.h"
#include "qmprocs/qmprocs.h"
#include "pubkey/armor.h"
#include "pubkey/key_exchange.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qmfuzz::FreshWork() + "/keys.asc";
  qmfuzz::WriteFile(path, data, size);
  constexpr uint32_t kCapacity = 8;
  std::vector<CAsymmKey*> slots(kCapacity, nullptr);
  QMKeyVector keys{slots.data(), kCapacity};
  QMHeap heap;
  char err[512] = {};
  const int32_t count = qm::pubkey::ImportKeyFile(path.c_str(), &heap, &keys, err, sizeof err);
  if (count > int32_t(kCapacity)) qmfuzz::Fail("more records than slots");
  for (int32_t i = 0; i < count; ++i) {
    const CAsymmKey& record = *slots[size_t(i)];
    qmfuzz::CheckFieldsRoundTrip(record);
    const std::string again = qm::pubkey::ExtractArmoredKey(qm::pubkey::ArmorPublicKey(record), nullptr);
    qmfuzz::OwnedRecord reimported;
    qm::pubkey::ParseKeyEnvelope(reinterpret_cast<const uint8_t*>(again.data()), uint32_t(again.size()), reimported);
    if (qm::pubkey::EncodeKeyFields(reimported) != qm::pubkey::EncodeKeyFields(record))
      qmfuzz::Fail("an imported key, armored again, imports to other fields");
  }
  return 0;
}
