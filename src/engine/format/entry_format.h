#pragma once
// The entry: the unit of every symmetrically encrypted file. Layout constants,
// the in-memory header, the Adler-32 checksum that closes each entry, and the
// version probe that runs before any key is known.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win_types.h"

class CAlgorithm;

namespace qm::platform {
class File;
}

namespace qm::engine {

// Source bytes per chunk; every loop reports progress and checks for a
// cancel after each one.
constexpr uint32_t kPieceSize = 65536;
// Room for one compressed piece: one per cent plus 12 bytes over the piece.
constexpr uint32_t kPackedCapacity = 66203;
// Protected header fields ahead of the name: size, creation and last-write time.
constexpr uint32_t kProtectedFixed = 20;
constexpr uint32_t kHeaderBase = 44;
constexpr uint32_t kKeyIdSize = 16;
constexpr uint32_t kMaxNameLength = 255;
constexpr uint32_t kChecksumSize = 4;
// Offsets within an entry.
constexpr uint32_t kOffsetTotal = 1;
constexpr uint32_t kOffsetKeyId = 23;
// Version bytes below this are refused by the decrypt command as too old.
constexpr uint8_t kOldestVersion = 21;
constexpr uint8_t kRefusedVersion = 30;

struct EntryHeader {
  uint32_t headerLength = 0;
  uint8_t version = 0;
  uint32_t totalLength = 0;
  uint8_t flags = 0;
  uint8_t algMode = 0;
  uint8_t salt[8] = {};
  uint8_t keyCheck[8] = {};
  uint8_t keyId[16] = {};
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
// the entry's data uses: restarts the engine and runs it in OFB for the
// object's lifetime, then gives the engine its mode back.
class ProtectedFields {
 public:
  explicit ProtectedFields(CAlgorithm& engine);
  ~ProtectedFields();
  ProtectedFields(const ProtectedFields&) = delete;
  ProtectedFields& operator=(const ProtectedFields&) = delete;
  // Encrypts or decrypts in place (the same operation), continuing the stream.
  void Apply(uint8_t* data, size_t length);

 private:
  CAlgorithm& m_engine;
  uint8_t m_mode;
};

// Adler-32 of `length` bytes of `file` starting at `offset`, read with
// positional reads (the handle's position is not used). False on a short or
// failed read.
bool ChecksumRange(platform::File& file, uint64_t offset, uint64_t length, uint32_t* sum);

// Checksums from the handle's position to the end of the file and writes the
// 4-byte result at the end. Throws code 1 when it cannot be written.
void AppendChecksum(platform::File& file);

// Checksums `totalLength` bytes from the handle's position and compares the
// result with the 4 bytes that follow; the position is put back.
bool VerifyChecksum(platform::File& file, uint32_t totalLength);

// Byte 0 of the file; values below 21 come back as 30. Throws code 3 with
// the path when the file cannot be opened, 6 when it is empty.
uint8_t ReadVersionOfFile(const std::string& path);

}  // namespace qm::engine
