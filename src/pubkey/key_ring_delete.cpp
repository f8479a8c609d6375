// Removing one record from a configured key ring. Removing the last record
// cuts the file, a single step. Removing any other writes the remaining
// records to a new file beside it, flushes it and renames it over the old
// one, so a process stopped at any moment leaves either the old or the new
// set of records and never a half-moved file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <crypto++/secblock.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/call_frame.h"
#include "frame/qm_exception.h"
#include "platform/guid.h"
#include "platform/paths.h"
#include "pubkey/asymm_key.h"
#include "pubkey/key_envelope.h"
#include "pubkey/key_exchange.h"
#include "pubkey/key_ring.h"
#include "pubkey/pubkey_exports.h"

namespace qm::pubkey {

namespace {

using namespace qm::platform;

constexpr uint32_t kMoveBlock = 65536;

// Releases a record's buffers on every path; records on the stack use the
// ordinary allocator.
struct ScratchRecord : CPublicKey {
  ~ScratchRecord() { SetHeap(nullptr); }
};

// The real file behind the configured path: replacing a link would put the
// new records beside the key ring instead of into it.
std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Length of the record at `offset`, after checking that it holds `keyId`.
uint32_t CheckRecord(File& file, int64_t size, uint32_t offset, const uint8_t* keyId,
                     const char* mismatch) {
  const std::string& path = file.Path();
  uint8_t lengthBytes[4];
  if (int64_t(offset) + 4 > size || file.Seek(offset, SeekFrom::Begin) != offset ||
      !file.ReadExact(lengthBytes, 4))
    ThrowQM(QM_WRITE_FAILED, path);
  const uint32_t length = uint32_t(lengthBytes[0]) | uint32_t(lengthBytes[1]) << 8 |
                          uint32_t(lengthBytes[2]) << 16 | uint32_t(lengthBytes[3]) << 24;
  if (int64_t(length) > size - offset - 4) ThrowQM(QM_WRITE_FAILED, path);
  CryptoPP::SecByteBlock text(length);
  if (!file.ReadExact(text.data(), length)) ThrowQM(QM_WRITE_FAILED, path);

  ScratchRecord record;
  ParseKeyEnvelope(text.data(), length, record);
  if (std::memcmp(record.GetKeyIDPbyte(), keyId, CAsymmKey::kKeyIdSize) != 0)
    ThrowQM(QM_MESSAGE, mismatch);
  return length;
}

bool CopyRange(File& from, File& to, int64_t begin, int64_t end) {
  if (from.Seek(begin, SeekFrom::Begin) != begin) return false;
  std::vector<uint8_t> block(kMoveBlock);
  for (int64_t left = end - begin; left > 0;) {
    const uint32_t piece = uint32_t(std::min<int64_t>(left, kMoveBlock));
    if (!from.ReadExact(block.data(), piece) || !to.WriteExact(block.data(), piece)) return false;
    left -= piece;
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes everything but [offset, next) to a new file and renames it over
// the key ring; the new file keeps the old one's permissions.
void ReplaceWithout(File& file, int64_t size, int64_t offset, int64_t next) {
  const std::string target = ResolvedPath(file.Path());
  struct stat status {};
  if (::fstat(file.Fd(), &status) != 0) ThrowQM(QM_MESSAGE, "Cannot write file: \n" + file.Path());
  // Appended, not added up: GCC 12 at -O3 takes "." + a temporary string
  // for an overlapping copy and warns.
  std::string name = ".";
  name += FileNamePart(target);
  name += '.';
  name += GuidToString(NewGuid());
  name += ".tmp";
  const std::string temporary = JoinPath(FolderPart(target), name);
  File copy = File::Open(temporary, Access::ReadWrite, Share::None, Disposition::CreateNew,
                         FILE_ATTRIBUTE_NORMAL, true);
  bool done = copy.IsOpen() && ::fchmod(copy.Fd(), status.st_mode & 07777) == 0 &&
              CopyRange(file, copy, 0, offset) && CopyRange(file, copy, next, size) &&
              ::fsync(copy.Fd()) == 0;
  copy.Close();
  done = done && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!done) {
    DeleteFile(temporary);
    ThrowQM(QM_MESSAGE, "Cannot write file: \n" + file.Path());
  }
  SyncFolder(FolderPart(target));
}

void RemoveRecord(const std::string& path, KeyRing ring, uint32_t offset, const uint8_t* keyId) {
  const bool isPrivate = ring == KeyRing::Private;
  File file = File::Open(path, Access::ReadWrite, Share::None, Disposition::OpenExisting,
                         FILE_ATTRIBUTE_NORMAL, isPrivate);
  if (!file.IsOpen())
    ThrowQM(QM_MESSAGE, isPrivate ? "Cannot open private keys file." : "Cannot open public keys file.");
  const int64_t size = file.Size();
  if (size < 0) ThrowQM(QM_WRITE_FAILED, path);
  const uint32_t length =
      CheckRecord(file, size, offset, keyId,
                  isPrivate ? "DeletePrivateKey: Unhandled error: Key IDs do not match."
                            : "DeletePublicKey: Unhandled error: Key IDs do not match.");
  const int64_t next = int64_t(offset) + 4 + length;
  if (next == size) {
    if (file.Seek(offset, SeekFrom::Begin) != offset || !file.Truncate() || !file.Flush())
      ThrowQM(QM_MESSAGE, "Cannot write file: \n" + path);
  } else {
    ReplaceWithout(file, size, offset, next);
  }
  file.Close();
}

}  // namespace

int DeleteKeyRecord(KeyRing ring, uint32_t offset, const uint8_t* keyId, char* err,
                    uint32_t errSize) {
  if (!keyId) {
    frame::ReportErrorText("Invalid key ID.", err, errSize);
    return 0;
  }
  const std::string path = ConfiguredKeyFile(ring, err, errSize);
  if (path.empty()) return 0;
  // A record at the offset that does not decode is reported by its text,
  // with the file unchanged, instead of leaving the export.
  frame::GuardPolicy policy = frame::OwnFailuresOnly();
  policy.catchStd = true;
  return frame::GuardFormB(policy, err, errSize, [&] { RemoveRecord(path, ring, offset, keyId); });
}

}  // namespace qm::pubkey
