#pragma once
// The per-user registry: keys holding typed values, reached through calls
// shaped like the Windows registry functions and returning Windows error
// codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when a key or value is missing,
// ERROR_MORE_DATA when a buffer is too small, ERROR_ACCESS_DENIED,
// ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE).
//
// HKEY_CURRENT_USER lives in ConfigFolder()/registry.reg, shared safely by
// every process of the user. HKEY_CLASSES_ROOT is the file types installed
// with the product, overlaid by the user's ConfigFolder()/classes.reg; writes
// go to the overlay. Key paths use '\' between components.
#include <cstdint>
#include <string>

#include "platform/api.h"
#include "platform/win_types.h"

namespace qm::platform {
struct RegKey;
}

using HKEY = qm::platform::RegKey*;

// The two roots are fixed handles; closing them does nothing.
extern HKEY const HKEY_CLASSES_ROOT;
QM_API extern HKEY const HKEY_CURRENT_USER;

constexpr uint32_t REG_SZ = 1;      // text with its terminating zero
constexpr uint32_t REG_BINARY = 3;  // bytes
constexpr uint32_t REG_DWORD = 4;   // 32-bit number, little-endian

// Registry failures beyond the common codes of win_types.h.
constexpr long ERROR_CANTREAD = 1012;
constexpr long ERROR_CANTWRITE = 1013;

namespace qm::platform {

// Opens an existing key below `parent` (an empty or null `subKey` opens the
// parent again); ERROR_FILE_NOT_FOUND when it does not exist.
long RegOpenKeyEx(HKEY parent, const char* subKey, HKEY* result);
// Opens the key, creating it (and so its parents) when missing.
long RegCreateKeyEx(HKEY parent, const char* subKey, HKEY* result);
long RegCloseKey(HKEY key);

// A null or empty name is the key's default value. With a null `data` only
// the type and size are reported; when `*size` is too small the call returns
// ERROR_MORE_DATA with the size needed and leaves `data` untouched.
long RegQueryValueEx(HKEY key, const char* name, uint32_t* type, void* data, unsigned long* size);
// `type` is REG_SZ, REG_BINARY or REG_DWORD (which takes exactly 4 bytes).
long RegSetValueEx(HKEY key, const char* name, uint32_t type, const void* data, unsigned long size);
long RegDeleteValue(HKEY key, const char* name);

// Where the installed file types are read from; hosts running from a build
// tree and the tests point it elsewhere. Returns the previous path.
std::string SetInstalledClassesFile(const std::string& path);

}  // namespace qm::platform
