// Private keys are stored protected by their owner's password through the
// library's string encryption: AES in output-feedback mode (code 3), so the
// protected key has exactly the length of its DER.
#include <crypto++/secblock.h>

#include "pubkey/asymm_key.h"
#include "qmprocs/qmprocs.h"

namespace {

constexpr int32_t kPasswordKind = 0;
constexpr int32_t kProtectionCode = 3;

}  // namespace

bool CPrivateKey::SetPrivateKey(const char* password, const uint8_t* der, uint32_t length) {
  if (!der || length == 0 || length > INT32_MAX) return false;
  CryptoPP::SecByteBlock protectedKey(length);
  uint32_t outLength = length;
  // With no error buffer the string encryption's own frame reports a failure.
  if (!QMEncryptString(der, int32_t(length), protectedKey.data(), &outLength,
                       password ? password : "", kPasswordKind, kProtectionCode, nullptr, nullptr, 0))
    return false;
  SetKey(protectedKey.data(), outLength);
  return true;
}

void CPrivateKey::GetPrivateKey(const char* password, uint8_t* out) const {
  const uint32_t length = GetKeyLen();
  if (!out || length == 0 || length > INT32_MAX) return;
  uint32_t outLength = length;
  QMDecryptString(GetKey(), int32_t(length), out, &outLength, password ? password : "",
                  kPasswordKind, kProtectionCode, nullptr, nullptr, 0);
}
