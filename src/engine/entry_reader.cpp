// Reading an entry header. The fields are outside input: every read is
// checked, and a header cut short fails as the checksum mismatch it is.
#include <cstring>
#include <stdexcept>

#include "engine/crypt_processor.h"
#include "engine/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/qmmisc.h"

using qm::platform::File;
using qm::platform::SeekFrom;
using namespace qm::engine;

namespace {

void ReadOrThrow(File& in, void* buffer, size_t size) {
  if (!in.ReadExact(buffer, size)) ThrowQM(QM_BAD_CHECKSUM);
}

FILETIME GetFileTime(const uint8_t* bytes) {
  FILETIME time;
  time.dwLowDateTime = GetU32(bytes);
  time.dwHighDateTime = GetU32(bytes + 4);
  return time;
}

}  // namespace

uint32_t CCryptProcessor::ReadEntryHeader(File& in, EntryHeader& header) {
  const int64_t entry = in.Position();
  if (entry < 0) ThrowQM(QM_READ_FAILED, in.Path());
  header = EntryHeader{};
  ReadOrThrow(in, &header.version, 1);
  if (header.version != qmmisc::bCurVerOfArcHeader) ThrowQM(QM_NEWER_VERSION);

  uint8_t fixed[4 + 1 + 1 + 8 + 8];
  ReadOrThrow(in, fixed, sizeof fixed);
  header.totalLength = GetU32(fixed);
  header.flags = fixed[4];
  SetFlags(header.flags);
  header.algMode = fixed[5];
  std::memcpy(header.salt, fixed + 6, 8);
  std::memcpy(header.keyCheck, fixed + 14, 8);
  if (m_keyBased) ReadOrThrow(in, header.keyId, kKeyIdSize);

  // All entries of a file are read with the engine configured from its first
  // entry's code; the code stored here is informational.
  ProtectedFields stream(m_engine);
  uint8_t fields[kProtectedFixed];
  ReadOrThrow(in, fields, sizeof fields);
  stream.Apply(fields, sizeof fields);
  header.sourceSize = GetU32(fields);
  header.creation = GetFileTime(fields + 4);
  header.lastWrite = GetFileTime(fields + 12);
  ReadOrThrow(in, &header.nameLength, 1);
  header.name.resize(header.nameLength);
  if (header.nameLength) {
    ReadOrThrow(in, header.name.data(), header.nameLength);
    stream.Apply(reinterpret_cast<uint8_t*>(header.name.data()), header.nameLength);
  }

  const int64_t end = in.Position();
  if (end < 0 || in.Seek(entry, SeekFrom::Begin) != entry) ThrowQM(QM_READ_FAILED, in.Path());
  header.headerLength = uint32_t(end - entry);
  return header.headerLength;
}
