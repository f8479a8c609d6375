#pragma once
// A passphrase, a password or key bytes on their way between the user, the
// hosts and the library: fixed storage that is never reallocated (so no copy
// is left behind in freed memory), always zero-terminated, wiped when it is
// cleared, reassigned or destroyed. It cannot be copied by accident.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/api.h"

namespace qm::platform {

class QM_API Secret {
 public:
  // Longer than any passphrase field of the formats (300 characters) and the
  // key-information block's secret (310 bytes), so that an over-long input is
  // seen as such instead of being cut short silently.
  static constexpr size_t kCapacity = 1024;

  Secret() = default;
  Secret(const void* data, size_t size) { Assign(data, size); }
  ~Secret() { Clear(); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  // Takes a copy of `size` bytes; false (and empty) when they do not fit.
  bool Assign(const void* data, size_t size);
  bool Assign(std::string_view text) { return Assign(text.data(), text.size()); }
  void CopyFrom(const Secret& other) { Assign(other.data(), other.size()); }
  // Adds one byte; false when the secret is full.
  bool Push(uint8_t byte);
  // Drops the last byte (a typed backspace); nothing when empty.
  void Pop();
  void Clear();

  const uint8_t* data() const { return m_data; }
  uint8_t* data() { return m_data; }
  const char* c_str() const { return reinterpret_cast<const char*>(m_data); }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  // Sets the length after the bytes were written through data(); false when
  // it is larger than the capacity.
  bool Resize(size_t size);

  // Compares in time that depends on the lengths only.
  bool operator==(const Secret& other) const;

 private:
  uint8_t m_data[kCapacity + 1] = {};
  size_t m_size = 0;
};

}  // namespace qm::platform
