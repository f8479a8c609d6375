#pragma once
// GUIDs: fresh random ones for new keys, their 16-byte key ID form as key
// files and key rings store it, and their registry text form.
#include <cstdint>
#include <string>

#include "platform/api.h"
#include "platform/win_types.h"

namespace qm::platform {

// A random (version 4) GUID from the system's generator.
GUID NewGuid();
// Key ID bytes: Data1, Data2 and Data3 big-endian, then Data4 in order.
void GuidToKeyId(const GUID& guid, uint8_t out[16]);
GUID KeyIdToGuid(const uint8_t in[16]);
// "{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}", upper case.
QM_API std::string GuidToString(const GUID& guid);
// Accepts the text form with or without braces, in any case. On failure
// returns false and leaves *guid as it was.
bool ParseGuid(const std::string& text, GUID* guid);
bool IsNullGuid(const GUID& guid);

}  // namespace qm::platform
