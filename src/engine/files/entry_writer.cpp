// Writing one entry: the chunks first, then the header in the room left for
// it, then the checksum at the end.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/files/crypt_processor.h"
#include "engine/format/entry_chunk_writer.h"
#include "engine/format/entry_chunk_zlib.h"
#include "engine/format/entry_format.h"
#include "engine/format/entry_header.h"
#include "engine/files/file_encrypt.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/file_processor.h"

using qm::platform::File;
using qm::platform::SeekFrom;

namespace qm::engine {
namespace {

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

}  // namespace
}  // namespace qm::engine

using namespace qm::engine;

uint32_t CCryptProcessor::WriteEntryHeader(File& out, int64_t entryPosition, uint32_t totalLength) {
  if (!m_currentFile) throw std::logic_error("WriteEntryHeader: no current file");
  EntryHeader header;
  header.name = EntryName();
  if (header.name.size() > kMaxNameLength) ThrowQM(QM_MESSAGE, NameTooLongText(header.name));
  header.totalLength = totalLength;
  header.flags = GetFlags();
  header.algMode = m_algMode;
  std::memcpy(header.salt, m_key.GetSalt(), kSaltSize);
  std::memcpy(header.keyCheck, m_key.GetKeyCheck(), kKeyCheckSize);
  if (m_keyBased) std::memcpy(header.keyId, m_key.GetKeyIDStr(), kKeyIdSize);
  header.sourceSize = m_currentFile->m_size;
  header.creation = m_currentFile->m_creation;
  header.lastWrite = m_currentFile->m_lastWrite;
  const std::vector<uint8_t> bytes = EncodeEntryHeader(m_cipher, header);
  if (out.Seek(entryPosition, SeekFrom::Begin) != entryPosition || !out.WriteExact(bytes.data(), bytes.size()))
    ThrowQM(QM_HEADER_WRITE_FAILED, out.Path());
  return uint32_t(adler32_z(1, bytes.data(), bytes.size()));
}

void CCryptProcessor::EncryptEntry(File& out) {
  if (!m_currentFile) throw std::logic_error("EncryptEntry: no current file");
  const std::string& path = m_currentFile->m_fullPath;
  const bool stream = m_currentFile->m_streamFd >= 0;
  // A stream is reopened through its descriptor, so closing `source` leaves
  // the caller's descriptor open.
  File source = OpenSource(stream ? "/proc/self/fd/" + std::to_string(m_currentFile->m_streamFd) : path);
  // One look at the open source gives its size and the permission bits its
  // output keeps (read from the file that is encrypted, not its path again).
  struct stat status {};
  const bool examined = ::fstat(source.Fd(), &status) == 0;
  m_sourceMode = examined ? unsigned(status.st_mode & 0777) : 0;
  const int64_t size = stream ? 0 : examined ? int64_t(status.st_size) : -1;
  const int64_t entry = out.Position();
  if (size < 0 || entry < 0) ThrowQM(QM_READ_FAILED, path);
  // The entry's compressed flag is this file's own: the processor's setting
  // comes back for the next file, whatever happens to this one.
  struct KeepSetting {
    bool& compress;
    const bool setting = compress;
    ~KeepSetting() { compress = setting; }
  } keep{m_compress};
  // A stream cannot be read twice: the setting alone decides.
  if (m_compress && m_onlyCompressible && !stream) m_compress = WorthCompressing(source, uint64_t(size));

  CheckEntryFits(*this, uint64_t(size), uint64_t(entry));
  const uint32_t headerLength = HeaderSize();
  if (out.Seek(entry + headerLength, SeekFrom::Begin) < 0) ThrowQM(QM_WRITE_FAILED, out.Path());

  m_cipher.Restart();
  const uint64_t room = kFormatLimit - (uint64_t(entry) + headerLength + kChecksumSize);
  const std::string tooLarge = TooLargeText(path);
  const ChunkTotals chunks =
      WriteChunks(source, out, m_cipher, m_compress, m_progress, room, tooLarge.c_str(), stream ? -1 : size);
  // A source that came up short must not pass as complete.
  if (chunks.sourceBytes < m_currentFile->m_size) ThrowQM(QM_READ_FAILED, path);
  // The header is written after the chunks, so a stream's size is what was
  // read from it.
  if (stream) {
    m_currentFile->m_fullSize = chunks.sourceBytes;
    m_currentFile->m_size = uint32_t(chunks.sourceBytes);
  }
  source.Close();

  const uint32_t total = uint32_t(headerLength + chunks.chunkBytes);
  const uint32_t headerSum = WriteEntryHeader(out, entry, total);
  uint8_t checksum[kChecksumSize];
  PutU32(checksum, uint32_t(adler32_combine(headerSum, chunks.adler, z_off_t(chunks.chunkBytes))));
  const int64_t end = entry + total;
  if (out.Seek(end, SeekFrom::Begin) != end || !out.WriteExact(checksum, sizeof checksum))
    ThrowQM(QM_WRITE_FAILED, out.Path());
}
