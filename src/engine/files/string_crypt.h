#pragma once
// Encryption of short byte strings in memory: one key, one pass through the
// cipher, no header. The exported QMEncryptString and QMDecryptString
// (qmprocs.h) run these inside the call frame's guard.
#include <cstdint>

class CCryptProcessor;

namespace qm::engine {

enum class StringDirection { Encrypt, Decrypt };

// Sets the processor's code and key, then transforms `input`. On success the
// result is in `output` and its length in *outputLength; when it does not
// fit the capacity in *outputLength, code 0 is thrown and neither is touched.
void TransformString(CCryptProcessor& processor, StringDirection direction, const uint8_t* input,
                     int32_t inputLength, uint8_t* output, uint32_t* outputLength,
                     const void* material, int32_t kind, int32_t algMode);

}  // namespace qm::engine
