#pragma once
// The key rings as the commands see them: read whole, and a key picked out
// by what a user can type.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli_common.h"
#include "pubkey/pubkey_exports.h"

namespace qmcli {

constexpr uint32_t kFirstCapacity = 256;

// Reads with a vector of `capacity`; a full vector may have left records
// out, so the read is repeated with twice the room.
template <typename ReadFn>
std::vector<CAsymmKey*> ReadAll(std::unique_ptr<QMHeap>& heap, ReadFn read) {
  for (uint32_t capacity = kFirstCapacity;; capacity *= 2) {
    heap = std::make_unique<QMHeap>();
    std::vector<CAsymmKey*> items(capacity);
    QMKeyVector keys{items.data(), capacity};
    char err[1024] = {};
    const int32_t count = read(heap.get(), &keys, err);
    if (count < 0) throw Failure(err[0] ? err : "cannot read the key ring");
    if (uint32_t(count) < capacity || capacity >= (1u << 30)) {
      items.resize(size_t(count));
      return items;
    }
  }
}

// The records of one key ring, alive as long as this object.
class KeyRingSnapshot {
 public:
  explicit KeyRingSnapshot(bool isPrivate);
  const std::vector<CAsymmKey*>& Records() const { return m_records; }

 private:
  std::unique_ptr<QMHeap> m_heap;
  std::vector<CAsymmKey*> m_records;
};

// The key ID in the GUID text form.
std::string KeyIdText(const CAsymmKey& key);

// A key by its GUID, a unique prefix of the GUID, or a unique e-mail address.
const CAsymmKey& FindKey(const std::vector<CAsymmKey*>& records, const std::string& keyId);

}  // namespace qmcli
