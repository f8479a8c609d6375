/*
 * Implements CRegistry over the platform's Reg* calls. Each read, write and delete ends in Result,
 * which stores the code in m_lastError, copies it to the caller's error slot and turns it into
 * nonzero on success. Reads go through Read, which checks the handle; writes and DeleteValue check
 * it themselves.
 */
#include "platform/rz_registry.h"

#include <cstdint>
#include <cstring>

using namespace qm::platform;

CRegistry::CRegistry(HKEY root, const char* subKey) {
  m_lastError = RegCreateKeyEx(root, subKey, &m_hKey);
  // Falling back to opening keeps an existing key readable when creating fails; m_lastError then
  // holds the open's outcome.
  if (m_lastError != ERROR_SUCCESS) m_lastError = RegOpenKeyEx(root, subKey, &m_hKey);
}

CRegistry::~CRegistry() {
  if (m_hKey) RegCloseKey(m_hKey);
}

CRegistry::CRegistry(const CRegistry& other) : m_lastError(other.m_lastError) {
  if (other.m_hKey) RegOpenKeyEx(other.m_hKey, nullptr, &m_hKey);
}

CRegistry& CRegistry::operator=(const CRegistry& other) {
  if (this == &other) return *this;
  // The copy is opened first; the old handle is closed only after that, whether or not the copy
  // succeeded.
  HKEY copy = nullptr;
  if (other.m_hKey) RegOpenKeyEx(other.m_hKey, nullptr, &copy);
  if (m_hKey) RegCloseKey(m_hKey);
  m_hKey = copy;
  m_lastError = other.m_lastError;
  return *this;
}

int CRegistry::Result(long code, unsigned long* error) {
  m_lastError = code;
  if (error) *error = static_cast<unsigned long>(code);
  return code == ERROR_SUCCESS;
}

int CRegistry::Read(const char* name, void* buffer, unsigned long* size) {
  if (!m_hKey) return Result(ERROR_INVALID_HANDLE, nullptr);
  return Result(RegQueryValueEx(m_hKey, name, nullptr, buffer, size), nullptr);
}

int CRegistry::ReadString(const char* name, char* buffer, unsigned long* size, unsigned long* error) {
  if (!buffer || !size) return Result(ERROR_INVALID_PARAMETER, error);
  unsigned long read = *size;
  if (!Read(name, buffer, &read)) {
    // Only on ERROR_MORE_DATA does *size report the size the value needs; other failures leave it
    // unchanged.
    if (m_lastError == ERROR_MORE_DATA) *size = read;
    return Result(m_lastError, error);
  }
  // A hand-edited value may lack its zero; callers take the text as C text.
  if (read == 0 || buffer[read - 1] != '\0') {
    if (read >= *size) {
      *size = read + 1;
      return Result(ERROR_MORE_DATA, error);
    }
    buffer[read++] = '\0';
  }
  *size = read;
  return Result(ERROR_SUCCESS, error);
}

int CRegistry::ReadDWORD(const char* name, unsigned long* value, unsigned long* error) {
  if (!value) return Result(ERROR_INVALID_PARAMETER, error);
  // Zero-filled, so a value shorter than four bytes reads with its upper bytes zero; the value's
  // type is not checked.
  uint8_t bytes[4] = {};
  unsigned long size = sizeof bytes;
  if (!Read(name, bytes, &size)) return Result(m_lastError, error);
  *value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return Result(ERROR_SUCCESS, error);
}

int CRegistry::WriteBYTE(const char* name, unsigned char value, unsigned long* error) {
  if (!m_hKey) return Result(ERROR_INVALID_HANDLE, error);
  return Result(RegSetValueEx(m_hKey, name, REG_BINARY, &value, 1), error);
}

int CRegistry::WriteDWORD(const char* name, unsigned long value, unsigned long* error) {
  if (!m_hKey) return Result(ERROR_INVALID_HANDLE, error);
  // unsigned long may be 64 bits wide, and the byte split below keeps only 32.
  if (value > UINT32_MAX) return Result(ERROR_INVALID_PARAMETER, error);
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return Result(RegSetValueEx(m_hKey, name, REG_DWORD, bytes, sizeof bytes), error);
}

int CRegistry::WriteString(const char* name, const char* text, unsigned long* error) {
  if (!m_hKey) return Result(ERROR_INVALID_HANDLE, error);
  if (!text) return Result(ERROR_INVALID_PARAMETER, error);
  return Result(RegSetValueEx(m_hKey, name, REG_SZ, text, std::strlen(text) + 1), error);
}

int CRegistry::DeleteValue(const char* name, unsigned long* error) {
  if (!m_hKey) return Result(ERROR_INVALID_HANDLE, error);
  return Result(RegDeleteValue(m_hKey, name), error);
}
