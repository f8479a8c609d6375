/*
 * Keeps bytes only within the fixed array: Assign and Clear wipe all of it, Push and Pop work at
 * the end, and Resize wipes what a shrink drops.
 */
#include "platform/secret.h"

#include <cryptopp/misc.h>

#include <cstring>

namespace qm::platform {

bool Secret::Assign(const void* data, size_t size) {
  Clear();
  if (size > kCapacity) return false;
  if (size) std::memcpy(m_data, data, size);
  m_size = size;
  return true;
}

bool Secret::Push(uint8_t byte) {
  if (m_size == kCapacity) return false;
  m_data[m_size++] = byte;
  return true;
}

void Secret::Pop() {
  if (m_size) m_data[--m_size] = 0;
}

void Secret::Clear() {
  CryptoPP::SecureWipeBuffer(m_data, sizeof m_data);
  m_size = 0;
}

bool Secret::Resize(size_t size) {
  if (size > kCapacity) return false;
  if (size < m_size) CryptoPP::SecureWipeBuffer(m_data + size, m_size - size);
  m_size = size;
  // Keeps a zero after the last byte for c_str(); index kCapacity exists because the array has one
  // extra byte.
  m_data[size] = 0;
  return true;
}

bool Secret::operator==(const Secret& other) const {
  if (m_size != other.m_size) return false;
  return CryptoPP::VerifyBufsEqual(m_data, other.m_data, m_size);
}

}  // namespace qm::platform
