#pragma once
// The helper library's registry wrapper: one open key and the error code of
// the last call on it. The configuration store derives from it and reads both
// members directly.
#include "platform/api.h"
#include "platform/registry.h"

class QM_API CRegistry {
 public:
  // Opens `subKey` below `root` for reading and writing, creating it when it
  // is missing so that a fresh profile can take its defaults. When it cannot
  // be created (a read-only settings folder) an existing key is still opened,
  // for reading; when neither works the handle stays null.
  CRegistry(HKEY root, const char* subKey);
  virtual ~CRegistry();
  // A copy opens its own handle to the same key, so each object closes only
  // what it opened.
  CRegistry(const CRegistry& other);
  CRegistry& operator=(const CRegistry& other);

  bool IsOpen() const { return m_hKey != nullptr; }
  long LastError() const { return m_lastError; }

  // Each returns nonzero on success; `error`, when given, receives the code
  // of the call. `*size` holds the buffer's size in bytes and receives the
  // value's size. A text value that is not zero-terminated gets a zero added,
  // or fails with ERROR_MORE_DATA when the buffer has no room for it.
  int ReadString(const char* name, char* buffer, unsigned long* size, unsigned long* error);
  int ReadDWORD(const char* name, unsigned long* value, unsigned long* error);
  // A byte is stored as binary data of length 1.
  int WriteBYTE(const char* name, unsigned char value, unsigned long* error);
  // ERROR_INVALID_PARAMETER for a value beyond 32 bits.
  int WriteDWORD(const char* name, unsigned long value, unsigned long* error);
  // Stores the text with its terminating zero.
  int WriteString(const char* name, const char* text, unsigned long* error);
  int DeleteValue(const char* name, unsigned long* error);

 protected:
  // Reads the value's bytes whatever its type; on failure m_lastError holds
  // the code (ERROR_FILE_NOT_FOUND: the value does not exist).
  int Read(const char* name, void* buffer, unsigned long* size);
  // Records `code` as the last error and passes it on; nonzero on success.
  int Result(long code, unsigned long* error);

  HKEY m_hKey = nullptr;
  long m_lastError = ERROR_SUCCESS;
};
