/*
 * Runs a byte string through the processor's cipher in one pass, after setting its algorithm code
 * and key, then copies the result to the caller's buffer along with its length.
 */
#include "engine/files/string_crypt.h"

#include <cstring>
#include <stdexcept>

#include "crypto/algorithm.h"
#include "engine/files/crypt_processor.h"
#include "frame/qm_exception.h"

namespace qm::engine {

void TransformString(CCryptProcessor& processor, StringDirection direction, const uint8_t* input,
                     int32_t inputLength, uint8_t* output, uint32_t* outputLength,
                     const void* material, int32_t kind, int32_t algMode) {
  if (inputLength < 0 || (!input && inputLength > 0))
    throw std::invalid_argument("Invalid input string.");
  if (!outputLength) throw std::invalid_argument("Invalid output length.");

  // Only the low byte of algMode counts, and a zero byte selects code 1; for example, 256 becomes
  // 0 and then 1.
  const uint8_t code = uint8_t(algMode) == 0 ? 1 : uint8_t(algMode);
  processor.SetAlgMode(code);
  // A new processor's salt is all zero, so the key depends on the material alone.
  processor.UseKeyMaterial(material, uint8_t(kind), CCryptProcessor::Salt::Keep);

  crypto::Bytes work(input, size_t(inputLength));
  CAlgorithm& cipher = processor.Cipher();
  cipher.Restart();
  const crypto::Bytes result = direction == StringDirection::Encrypt
                                   ? cipher.Encrypt(work.data(), work.size())
                                   : cipher.Decrypt(work.data(), work.size());
  // The capacity check comes before any write, so on a buffer that is too small neither output nor
  // *outputLength changes.
  if (result.size() > *outputLength) {
    ThrowQM(QM_MESSAGE, direction == StringDirection::Encrypt
                            ? "Output buffer is too small for encrypted string."
                            : "Output buffer is too small for decrypted string.");
  }
  // A null output buffer passes only when the result is empty.
  if (!output && !result.empty()) throw std::invalid_argument("Invalid output buffer.");
  if (!result.empty()) std::memcpy(output, result.data(), result.size());
  *outputLength = uint32_t(result.size());
}

}  // namespace qm::engine
