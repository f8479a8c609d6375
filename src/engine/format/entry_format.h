#pragma once
// The entry: the unit of every symmetrically encrypted file. The in-memory
// header, the Adler-32 checksum that closes each entry, and the version probe
// that runs before any key is known; the layout is in format_constants.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/format/format_constants.h"
#include "platform/win_types.h"

class CAlgorithm;

namespace qm::platform {
class File;
}
namespace qm::progress {
class Sink;
}

namespace qm::engine {

struct EntryHeader {
  uint32_t headerLength = 0;
  uint8_t version = 0;
  uint32_t totalLength = 0;
  uint8_t flags = 0;
  uint8_t algMode = 0;
  uint8_t salt[kSaltSize] = {};
  uint8_t keyCheck[kKeyCheckSize] = {};
  uint8_t keyId[kKeyIdSize] = {};
  uint32_t sourceSize = 0;
  FILETIME creation;
  FILETIME lastWrite;
  uint8_t nameLength = 0;
  std::string name;
};

inline void PutU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}
inline uint32_t GetU32(const uint8_t* in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The one OFB keystream over the protected header fields, used whatever mode
// the entry's data uses: restarts the cipher and runs it in OFB for the
// object's lifetime, then gives the cipher its mode back.
class ProtectedFields {
 public:
  explicit ProtectedFields(CAlgorithm& cipher);
  ~ProtectedFields();
  ProtectedFields(const ProtectedFields&) = delete;
  ProtectedFields& operator=(const ProtectedFields&) = delete;
  // Encrypts or decrypts in place (the same operation), continuing the stream.
  void Apply(uint8_t* data, size_t length);

 private:
  CAlgorithm& m_cipher;
  uint8_t m_mode;
};

// Adler-32 of `length` bytes of `file` starting at `offset`, read with
// positional reads (the handle's position is not used). False on a short or
// failed read. Pumps `progress` (which may be null) as it goes and throws
// code 56 on a cancel.
bool ChecksumRange(platform::File& file, uint64_t offset, uint64_t length, uint32_t* sum,
                   progress::Sink* progress = nullptr);

// Checksums from the handle's position to the end of the file and writes the
// 4-byte result at the end. Throws code 1 when it cannot be written.
void AppendChecksum(platform::File& file);

// Checksums `totalLength` bytes from the handle's position and compares the
// result with the 4 bytes that follow; the position is put back. Pumps
// `progress` as it goes and throws code 56 on a cancel.
bool VerifyChecksum(platform::File& file, uint32_t totalLength, progress::Sink* progress = nullptr);
// The same for the entry at `entry`; the position is not used or moved.
bool VerifyChecksumAt(platform::File& file, int64_t entry, uint32_t totalLength, progress::Sink* progress = nullptr);

// Byte 0 of the file; values below kOldestVersion come back as
// kRefusedVersion. Throws code 3 with the path when the file cannot be
// opened, 6 when it is empty.
uint8_t ReadVersionOfFile(const std::string& path);

}  // namespace qm::engine
