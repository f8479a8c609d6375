// String decryption of outside bytes, as the string exports and `qm string
// decrypt` take them: any cipher code, a fixed passphrase, and a caller's
// buffer of any capacity, which must never be written past or reported
// larger than it is. What is encrypted decrypts to the same bytes, with
// the zero bytes that filled its last block.
#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "operations/file_operations.h"

namespace {

// The first byte picks the cipher code (1-40), the second how much room the
// output has beyond the input's length (less when its top bit is set).
bool Transform(qm::ops::Direction direction, int32_t code, const uint8_t* input, size_t length, size_t capacity,
               std::vector<uint8_t>& output) {
  output.assign(capacity, 0);
  uint32_t outputLength = uint32_t(capacity);
  qm::ops::StringRequest request;
  request.direction = direction;
  request.input = input;
  request.inputLength = int32_t(length);
  request.output = output.data();
  request.outputLength = &outputLength;
  request.algMode = code;
  request.key.kind = qm::crypto::KeyKind::Passphrase;
  request.key.bytes.Assign(std::string(qmfuzz::kPassphrase));
  if (!qm::ops::TransformString(request).Ok()) return false;
  if (outputLength > capacity) qmfuzz::Fail("the output's length exceeds the buffer it was written to");
  output.resize(outputLength);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t code = 1 + data[0] % 40;
  const size_t length = size - 2;
  const size_t room = data[1] & 0x7f;
  const size_t capacity = data[1] & 0x80 ? (length > room ? length - room : 0) : length + room;
  // Heap buffers of the exact capacity: a write past one is a sanitizer report.
  std::vector<uint8_t> decrypted;
  Transform(qm::ops::Direction::Decrypt, code, data + 2, length, capacity, decrypted);

  std::vector<uint8_t> encrypted, back;
  if (!Transform(qm::ops::Direction::Encrypt, code, data + 2, length, length + 64, encrypted)) return 0;
  // Block by block and CBC fill the last block with zero bytes, which stay.
  if (!Transform(qm::ops::Direction::Decrypt, code, encrypted.data(), encrypted.size(), length + 64, back) ||
      back.size() < length || back.size() - length >= 16 || !std::equal(data + 2, data + size, back.begin()) ||
      std::any_of(back.begin() + length, back.end(), [](uint8_t b) { return b != 0; }))
    qmfuzz::Fail("an encrypted string does not decrypt to itself and the zero bytes of its last block");
  return 0;
}
