// Writing one entry: the chunks first, then the header in the room left for
// it, then the checksum at the end.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/files/crypt_processor.h"
#include "engine/format/entry_chunk_writer.h"
#include "engine/format/entry_format.h"
#include "engine/files/file_encrypt.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/file_processor.h"
#include "platform/qmmisc.h"

using qm::platform::File;
using qm::platform::SeekFrom;

namespace qm::engine {
namespace {

constexpr uint64_t kFormatLimit = UINT32_MAX;

// A file that another program holds open for writing is still read.
File OpenSource(const std::string& path) {
  File source = File::Open(path, platform::Access::Read, platform::Share::Read,
                           platform::Disposition::OpenExisting);
  if (!source.IsOpen())
    source = File::Open(path, platform::Access::Read, platform::Share::ReadWrite,
                        platform::Disposition::OpenExisting);
  if (!source.IsOpen()) ThrowQM(QM_OPEN_FAILED, path);
  return source;
}

void PutFileTime(std::vector<uint8_t>& out, const FILETIME& time) {
  uint8_t bytes[8];
  PutU32(bytes, time.dwLowDateTime);
  PutU32(bytes + 4, time.dwHighDateTime);
  out.insert(out.end(), bytes, bytes + 8);
}

}  // namespace
}  // namespace qm::engine

using namespace qm::engine;

uint32_t CCryptProcessor::WriteEntryHeader(File& out, int64_t entryPosition, uint32_t totalLength) {
  if (!m_currentFile) throw std::logic_error("WriteEntryHeader: no current file");
  const std::string name = EntryName();
  if (name.size() > kMaxNameLength) ThrowQM(QM_MESSAGE, NameTooLongText(name));

  std::vector<uint8_t> header{qmmisc::bCurVerOfArcHeader, 0, 0, 0, 0, GetFlags(), m_algMode};
  PutU32(header.data() + kOffsetTotal, totalLength);
  header.insert(header.end(), m_key.GetSalt(), m_key.GetSalt() + CSymKey::kStoredSize);
  header.insert(header.end(), m_key.GetKeyCheck(), m_key.GetKeyCheck() + CSymKey::kStoredSize);
  if (m_keyBased) header.insert(header.end(), m_key.GetKeyIDStr(), m_key.GetKeyIDStr() + kKeyIdSize);

  std::vector<uint8_t> fields(4);
  PutU32(fields.data(), m_currentFile->m_size);
  PutFileTime(fields, m_currentFile->m_creation);
  PutFileTime(fields, m_currentFile->m_lastWrite);
  fields.insert(fields.end(), name.begin(), name.end());
  {
    ProtectedFields stream(m_engine);
    stream.Apply(fields.data(), fields.size());
  }
  header.insert(header.end(), fields.begin(), fields.begin() + kProtectedFixed);
  header.push_back(uint8_t(name.size()));
  header.insert(header.end(), fields.begin() + kProtectedFixed, fields.end());

  if (out.Seek(entryPosition, SeekFrom::Begin) != entryPosition ||
      !out.WriteExact(header.data(), header.size()))
    ThrowQM(QM_HEADER_WRITE_FAILED, out.Path());
  return uint32_t(adler32_z(1, header.data(), header.size()));
}

void CCryptProcessor::EncryptEntry(File& out) {
  if (!m_currentFile) throw std::logic_error("EncryptEntry: no current file");
  const std::string& path = m_currentFile->m_fullPath;
  File source = OpenSource(path);
  const int64_t size = source.Size();
  const int64_t entry = out.Position();
  if (size < 0 || entry < 0) ThrowQM(QM_READ_FAILED, path);
  CheckEntryFits(*this, uint64_t(size), uint64_t(entry));
  const uint32_t headerLength = HeaderSize();
  if (out.Seek(entry + headerLength, SeekFrom::Begin) < 0) ThrowQM(QM_WRITE_FAILED, out.Path());

  m_engine.Restart();
  const uint64_t room = kFormatLimit - (uint64_t(entry) + headerLength + kChecksumSize);
  const std::string tooLarge = TooLargeText(path);
  const ChunkTotals chunks =
      WriteChunks(source, out, m_engine, m_compress, m_progress, room, tooLarge.c_str());
  // A source that came up short must not pass as complete.
  if (chunks.sourceBytes < m_currentFile->m_size) ThrowQM(QM_READ_FAILED, path);
  source.Close();

  const uint32_t total = uint32_t(headerLength + chunks.chunkBytes);
  const uint32_t headerSum = WriteEntryHeader(out, entry, total);
  uint8_t checksum[kChecksumSize];
  PutU32(checksum, uint32_t(adler32_combine(headerSum, chunks.adler, z_off_t(chunks.chunkBytes))));
  const int64_t end = entry + total;
  if (out.Seek(end, SeekFrom::Begin) != end || !out.WriteExact(checksum, sizeof checksum))
    ThrowQM(QM_WRITE_FAILED, out.Path());
}
