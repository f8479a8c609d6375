// Keeping the intact front of a damaged encrypted file. The file's checksum
// covers the whole entry, so it cannot say where damage lies; each piece is
// therefore judged on its own as it is decrypted: its chunk must fit what
// the file holds and, when compressed, inflate into a piece whose own
// Adler-32 checks out. The pieces are read one at a time here, not through
// the threaded reader, which stops the whole entry at its first bad chunk
// before anything is written.
#include <algorithm>
#include <vector>

#include "crypto/algorithm.h"
#include "engine/files/crypt_processor.h"
#include "engine/format/entry_chunk_zlib.h"
#include "engine/format/entry_format.h"
#include "engine/format/entry_header.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/temp_output.h"
#include "progress/sink.h"

using qm::platform::File;
using namespace qm::engine;

namespace {

// A compressed piece may carry one block of fill behind its zlib stream.
constexpr uint32_t kMaxChunk = kPackedCapacity + qm::crypto::kMaxBlockSize;

bool ReadAt(File& in, uint64_t offset, uint8_t* out, size_t length) {
  return in.Seek(int64_t(offset), qm::platform::SeekFrom::Begin) == int64_t(offset) && in.ReadExact(out, length);
}

}  // namespace

CCryptProcessor::SalvagedPieces CCryptProcessor::SalvageEntry(File& in, std::string output) {
  const int64_t entry = in.Position();
  const int64_t size = in.Size();
  if (entry < 0 || size < 0) ThrowQM(QM_READ_FAILED, in.Path());
  EntryHeader header;
  const uint32_t headerLength = ReadEntryHeader(in, header);
  SalvagedPieces kept;
  kept.expected = header.sourceSize / kPieceSize + 1;
  const bool sound = header.totalLength >= headerLength && VerifyChecksum(in, header.totalLength, m_progress);
  // A damaged length must not carry the reading past the file, nor stop it
  // short of chunks that are there.
  const uint64_t fileEnd = uint64_t(size);
  const uint64_t declared = uint64_t(entry) + header.totalLength;
  const uint64_t dataEnd = sound || declared + kChecksumSize <= fileEnd ? std::min(declared, fileEnd) : fileEnd;

  if (qm::platform::PathExists(output) && !MayReplace(output, true)) return kept;
  qm::platform::TempOutput target(output);
  if (!target.IsOpen()) ThrowQM(QM_OUTPUT_FAILED, output);
  target.LimitMode(qm::platform::PermissionBits(in.Fd()));

  std::vector<uint8_t> cipher(kMaxChunk), plain(kMaxChunk + qm::crypto::kMaxBlockSize), piece(kPieceSize);
  PieceInflater inflater;
  m_cipher.Restart();
  uint64_t at = uint64_t(entry) + headerLength;
  bool ended = false;
  while (!ended && at + kTotalLengthSize <= dataEnd) {
    qm::progress::PumpAndCheck(m_progress);
    uint8_t prefix[kTotalLengthSize];
    if (!ReadAt(in, at, prefix, sizeof prefix)) break;
    const uint32_t length = GetU32(prefix);
    if (length > kMaxChunk || at + kTotalLengthSize + length > dataEnd) break;
    if (!ReadAt(in, at + kTotalLengthSize, cipher.data(), length)) break;
    at += kTotalLengthSize + length;
    const size_t decrypted = m_cipher.DecryptLength(length);
    if (decrypted > plain.size()) break;
    m_cipher.DecryptTo(cipher.data(), length, plain.data());
    const uint8_t* bytes = plain.data();
    uint32_t count = uint32_t(std::min<size_t>(decrypted, kPieceSize));
    if (m_compress) {
      if (!inflater.Unpack(plain.data(), uint32_t(decrypted), piece.data(), kPieceSize, &count)) break;
      bytes = piece.data();
    } else if (decrypted > kPieceSize) {
      break;
    }
    if (count < kPieceSize) {
      // Only the last chunk holds a short piece: keep it when it ends the
      // entry where the header says the source ends.
      if (at != dataEnd || kept.bytes + count < header.sourceSize) break;
      count = uint32_t(header.sourceSize - kept.bytes);
      ended = true;
    }
    if (!target.File().WriteExact(bytes, count)) ThrowQM(QM_WRITE_FAILED, output);
    kept.bytes += count;
    ++kept.pieces;
  }
  kept.whole = sound && ended && kept.bytes == header.sourceSize;
  kept.checked = m_compress || kept.whole;
  if (kept.bytes == 0 && !kept.whole) return kept;
  if (!target.Commit()) ThrowQM(QM_OUTPUT_FAILED, output);
  OutputLanded(output);
  kept.written = true;
  return kept;
}
