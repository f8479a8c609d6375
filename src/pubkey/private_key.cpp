// Private keys are stored protected by their owner's password through the
// library's string encryption: AES in output-feedback mode (code 3), so the
// protected key has exactly the length of its DER.
#include <crypto++/secblock.h>

#include "engine/files/crypt_processor.h"
#include "engine/files/string_crypt.h"
#include "frame/call_frame.h"
#include "pubkey/asymm_key.h"

namespace {

constexpr int32_t kPasswordKind = 0;
constexpr int32_t kProtectionCode = 3;

// With no error buffer a failure is shown in a message box, as the string
// encryption's own export shows it.
bool ProtectString(qm::engine::StringDirection direction, const uint8_t* input, uint32_t length,
                   uint8_t* output, uint32_t* outLength, const char* password) {
  return qm::frame::GuardFormB(qm::frame::GuardPolicy{.lastResort = "Unknown error."}, nullptr, 0, [&] {
    CCryptProcessor processor;
    qm::engine::TransformString(processor, direction, input, int32_t(length), output, outLength,
                                password ? password : "", kPasswordKind, kProtectionCode);
  });
}

}  // namespace

bool CPrivateKey::SetPrivateKey(const char* password, const uint8_t* der, uint32_t length) {
  if (!der || length == 0 || length > INT32_MAX) return false;
  CryptoPP::SecByteBlock protectedKey(length);
  uint32_t outLength = length;
  if (!ProtectString(qm::engine::StringDirection::Encrypt, der, length, protectedKey.data(), &outLength,
                     password))
    return false;
  SetKey(protectedKey.data(), outLength);
  return true;
}

void CPrivateKey::GetPrivateKey(const char* password, uint8_t* out) const {
  const uint32_t length = GetKeyLen();
  if (!out || length == 0 || length > INT32_MAX) return;
  uint32_t outLength = length;
  ProtectString(qm::engine::StringDirection::Decrypt, GetKey(), length, out, &outLength, password);
}
