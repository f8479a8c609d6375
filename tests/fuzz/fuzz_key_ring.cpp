// A key ring file from outside, read as the public ring (first byte even)
// or the private one: the records come back in file order, each inside the
// file, and each one's fields survive their own envelope.
#include <vector>

#include "key_record_check.h"
#include "qmprocs/qmprocs.h"
#include "pubkey/key_ring.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto ring = data[0] & 1 ? qm::pubkey::KeyRing::Private : qm::pubkey::KeyRing::Public;
  const std::string path = qmfuzz::FreshWork() + "/ring";
  qmfuzz::WriteFile(path, data + 1, size - 1);
  constexpr uint32_t kCapacity = 16;
  std::vector<CAsymmKey*> slots(kCapacity, nullptr);
  QMKeyVector keys{slots.data(), kCapacity};
  QMHeap heap;
  char err[512] = {};
  const int32_t count = qm::pubkey::ReadKeyRingFile(&heap, &keys, path.c_str(), ring, err, sizeof err);
  if (count > int32_t(kCapacity)) qmfuzz::Fail("more records than slots");
  uint64_t next = 0;
  for (int32_t i = 0; i < count; ++i) {
    const CAsymmKey& record = *slots[size_t(i)];
    if (record.GetOffset() != next) qmfuzz::Fail("a record is not where the one before ended");
    next = uint64_t(record.GetOffset()) + 4 + record.GetEnvLen();
    if (next > size - 1) qmfuzz::Fail("a record runs past the file");
    qmfuzz::CheckFieldsRoundTrip(record);
  }
  return 0;
}
