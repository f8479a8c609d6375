// Reading and writing an entry header. The fields read are outside input:
// every read is checked, and a header cut short fails as the checksum
// mismatch it is.
#include "engine/format/entry_header.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/file.h"

namespace qm::engine {

namespace {

// The 8 bytes hold the low half first, then the high half, each little-endian; PutFileTime writes
// the same order.
FILETIME GetFileTime(const uint8_t* bytes) {
  FILETIME time;
  time.dwLowDateTime = GetU32(bytes);
  time.dwHighDateTime = GetU32(bytes + 4);
  return time;
}

void PutFileTime(uint8_t* out, const FILETIME& time) {
  PutU32(out, time.dwLowDateTime);
  PutU32(out + 4, time.dwHighDateTime);
}

// Takes header bytes in order; running out is the checksum mismatch it is.
class HeaderBytes {
 public:
  HeaderBytes(const uint8_t* bytes, size_t available) : m_bytes(bytes), m_available(available) {}
  void Take(void* out, size_t size) {
    // Comparing against the remainder rather than m_used + size cannot overflow, because m_used
    // never passes m_available. With 30 available, 28 used and a take of 4, the remainder 2 < 4
    // throws.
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

uint32_t ParseEntryHeader(CAlgorithm& cipher, const uint8_t* bytes, size_t available, EntryHeader& header) {
  header = EntryHeader{};
  HeaderBytes in(bytes, available);
  uint8_t lead[kOffsetKeyId];
  // The version byte is taken alone first, so a file of another version is refused as such even
  // when it is too short for the rest.
  in.Take(lead, 1);
  header.version = lead[kOffsetVersion];
  if (header.version != kEntryVersion) ThrowQM(QM_NEWER_VERSION);

  // lead holds kOffsetKeyId (23) bytes: version through key check.
  in.Take(lead + 1, sizeof lead - 1);
  header.totalLength = GetU32(lead + kOffsetTotal);
  header.flags = lead[kOffsetFlags];
  header.algMode = lead[kOffsetAlgMode];
  std::memcpy(header.salt, lead + kOffsetSalt, kSaltSize);
  std::memcpy(header.keyCheck, lead + kOffsetKeyCheck, kKeyCheckSize);
  // The key ID is present only with the key-based flag and sits between the key check and the
  // protected fields.
  if (header.flags & kFlagKeyBased) in.Take(header.keyId, kKeyIdSize);

  // The stream restarts the cipher in OFB, and its destructor restores the mode on return and on a
  // throw.
  ProtectedFields stream(cipher);
  uint8_t fields[kProtectedFixed];
  in.Take(fields, sizeof fields);
  stream.Apply(fields, sizeof fields);
  header.sourceSize = GetU32(fields);
  header.creation = GetFileTime(fields + 4);
  header.lastWrite = GetFileTime(fields + 12);
  // The length byte is plain; the keystream runs on over the name from where the fixed fields left
  // it, as EncodeEntryHeader writes it.
  in.Take(&header.nameLength, 1);
  header.name.resize(header.nameLength);
  if (header.nameLength) {
    in.Take(header.name.data(), header.nameLength);
    stream.Apply(reinterpret_cast<uint8_t*>(header.name.data()), header.nameLength);
  }
  // Without a key ID and with a 5-byte name: 23 + 20 + 1 + 5 = 49.
  header.headerLength = uint32_t(in.Used());
  return header.headerLength;
}

uint32_t ReadEntryHeader(CAlgorithm& cipher, platform::File& in, EntryHeader& header) {
  return ReadEntryHeaderAt(cipher, in, in.Position(), header);
}

uint32_t ReadEntryHeaderAt(CAlgorithm& cipher, platform::File& in, int64_t entry, EntryHeader& header) {
  // A failed position query arrives as a negative value and is reported as a read failure.
  if (entry < 0) ThrowQM(QM_READ_FAILED, in.Path());
  uint8_t bytes[kMaxHeaderSize];
  size_t available = 0;
  // Most headers are whole after the first read; a small file's end would
  // otherwise cost a second read that finds nothing.
  const auto whole = [&] {
    // The flags byte decides whether the key ID is there. The value named nameLength is the offset
    // of the name's length byte (key-based: 23 + 16 + 20 = 59), so the header is whole once 60 +
    // bytes[59] bytes are in.
    if (available <= kOffsetFlags) return false;
    const size_t nameLength = kOffsetKeyId + ((bytes[kOffsetFlags] & kFlagKeyBased) ? kKeyIdSize : 0) + kProtectedFixed;
    return available > nameLength && available >= nameLength + 1 + bytes[nameLength];
  };
  // Reading stops when the buffer is full, the header is whole, or the file ends; a header left
  // short is thrown as the checksum code by ParseEntryHeader.
  while (available < sizeof bytes && !whole()) {
    const ssize_t got = ::pread(in.Fd(), bytes + available, sizeof bytes - available, off_t(entry + int64_t(available)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    available += size_t(got);
  }
  return ParseEntryHeader(cipher, bytes, available, header);
}

std::vector<uint8_t> EncodeEntryHeader(CAlgorithm& cipher, const EntryHeader& header) {
  if (header.name.size() > kMaxNameLength) throw std::length_error("EncodeEntryHeader: name too long");
  const bool keyBased = (header.flags & kFlagKeyBased) != 0;
  // Key-based with a 3-byte name: 44 + 16 + 3 = 63 bytes.
  std::vector<uint8_t> bytes(kHeaderBase + (keyBased ? kKeyIdSize : 0) + header.name.size());
  bytes[kOffsetVersion] = kEntryVersion;
  PutU32(bytes.data() + kOffsetTotal, header.totalLength);
  bytes[kOffsetFlags] = header.flags;
  bytes[kOffsetAlgMode] = header.algMode;
  std::memcpy(bytes.data() + kOffsetSalt, header.salt, kSaltSize);
  std::memcpy(bytes.data() + kOffsetKeyCheck, header.keyCheck, kKeyCheckSize);
  uint8_t* fields = bytes.data() + kOffsetKeyId;
  if (keyBased) {
    std::memcpy(fields, header.keyId, kKeyIdSize);
    fields += kKeyIdSize;
  }
  PutU32(fields, header.sourceSize);
  PutFileTime(fields + 4, header.creation);
  PutFileTime(fields + 12, header.lastWrite);
  // The name follows the fixed fields and its one length byte.
  uint8_t* name = fields + kProtectedFixed + 1;
  std::memcpy(name, header.name.data(), header.name.size());
  // One keystream runs over the fixed fields and on over the name; the
  // length byte between them stays plain.
  ProtectedFields stream(cipher);
  stream.Apply(fields, kProtectedFixed);
  if (!header.name.empty()) stream.Apply(name, header.name.size());
  // The length byte is written after both Apply calls, and neither call covers it, so it stays
  // plain for the reader.
  fields[kProtectedFixed] = uint8_t(header.name.size());
  return bytes;
}

}  // namespace qm::engine
