// Reading an entry header. The fields are outside input: every read is
// checked, and a header cut short fails as the checksum mismatch it is.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "engine/files/crypt_processor.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/qmmisc.h"

using qm::platform::File;
using namespace qm::engine;

namespace {

// Version, total length, flags, code, salt, key check, key ID, the protected
// fields, the name's length and the longest name.
constexpr size_t kMaxHeaderSize = 1 + 4 + 1 + 1 + 8 + 8 + kKeyIdSize + kProtectedFixed + 1 + kMaxNameLength;

FILETIME GetFileTime(const uint8_t* bytes) {
  FILETIME time;
  time.dwLowDateTime = GetU32(bytes);
  time.dwHighDateTime = GetU32(bytes + 4);
  return time;
}

// Takes header bytes in order; running out is the checksum mismatch it is.
class HeaderBytes {
 public:
  HeaderBytes(const uint8_t* bytes, size_t available) : m_bytes(bytes), m_available(available) {}
  void Take(void* out, size_t size) {
    if (m_available - m_used < size) ThrowQM(QM_BAD_CHECKSUM);
    std::memcpy(out, m_bytes + m_used, size);
    m_used += size;
  }
  size_t Used() const { return m_used; }

 private:
  const uint8_t* m_bytes;
  size_t m_available;
  size_t m_used = 0;
};

}  // namespace

uint32_t CCryptProcessor::ParseEntryHeader(const uint8_t* bytes, size_t available, EntryHeader& header) {
  header = EntryHeader{};
  HeaderBytes in(bytes, available);
  in.Take(&header.version, 1);
  if (header.version != qmmisc::bCurVerOfArcHeader) ThrowQM(QM_NEWER_VERSION);

  uint8_t fixed[4 + 1 + 1 + 8 + 8];
  in.Take(fixed, sizeof fixed);
  header.totalLength = GetU32(fixed);
  header.flags = fixed[4];
  SetFlags(header.flags);
  header.algMode = fixed[5];
  std::memcpy(header.salt, fixed + 6, 8);
  std::memcpy(header.keyCheck, fixed + 14, 8);
  if (m_keyBased) in.Take(header.keyId, kKeyIdSize);

  // All entries of a file are read with the engine configured from its first
  // entry's code; the code stored here is informational.
  ProtectedFields stream(m_engine);
  uint8_t fields[kProtectedFixed];
  in.Take(fields, sizeof fields);
  stream.Apply(fields, sizeof fields);
  header.sourceSize = GetU32(fields);
  header.creation = GetFileTime(fields + 4);
  header.lastWrite = GetFileTime(fields + 12);
  in.Take(&header.nameLength, 1);
  header.name.resize(header.nameLength);
  if (header.nameLength) {
    in.Take(header.name.data(), header.nameLength);
    stream.Apply(reinterpret_cast<uint8_t*>(header.name.data()), header.nameLength);
  }
  header.headerLength = uint32_t(in.Used());
  return header.headerLength;
}

uint32_t CCryptProcessor::ReadEntryHeader(File& in, EntryHeader& header) {
  const int64_t entry = in.Position();
  if (entry < 0) ThrowQM(QM_READ_FAILED, in.Path());
  // One positional read: the handle's position stays where it was.
  uint8_t bytes[kMaxHeaderSize];
  size_t available = 0;
  while (available < sizeof bytes) {
    const ssize_t got = ::pread(in.Fd(), bytes + available, sizeof bytes - available, off_t(entry + int64_t(available)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    available += size_t(got);
  }
  return ParseEntryHeader(bytes, available, header);
}
