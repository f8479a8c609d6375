// A text file of armored public keys from outside, imported as the key
// exchange does: every key imported has fields that survive their own
// envelope, and armoring it again gives back the envelope it was read from.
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
    const std::string envelope(reinterpret_cast<const char*>(record.GetEnvelop()), record.GetEnvLen());
    if (qm::pubkey::ExtractArmoredKey(qm::pubkey::ArmorPublicKey(record), nullptr) != envelope)
      qmfuzz::Fail("an imported key armors to another envelope");
  }
  return 0;
}
