// Recovery of an archive from the journal that a killed change left beside
// it. The input is a 16-bit little-endian journal length, the journal and
// the archive. Recovery that returns has either applied the journal and
// removed it or left a foreign one exactly as it was, and leaves no other
// file behind.
//
// A journal names the archive it was written for (device, inode, owner, a
// hash of the bytes it protects) and seals its header with a checksum. The
// archive here is a new file for every input, so a journal with the right
// magic is bound to it first, as if it had been written for it: otherwise
// every input would be turned away as foreign and recovery never run.
#include <sys/stat.h>
#include <zlib.h>

#include <cryptopp/sha.h>

#include <cstring>

#include "engine/archive/archive_journal.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "fuzz_support.h"
#include "platform/file.h"

namespace {

// The journal header's layout.
constexpr char kMagic[8] = {'Q', 'M', 'A', 'J', 'R', 'N', 'L', '2'};
constexpr size_t kKind = 8, kOldSize = 32, kDevice = 56, kInode = 64, kOwner = 72, kTailLength = 76,
                 kTailHash = 80, kSum = 112, kHeaderSize = 120;
constexpr uint32_t kKindRemove = 1;

uint64_t Get64(const uint8_t* in) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

void Put64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(value >> (8 * i));
}

void Bind(std::string& journal, const std::string& archive, const struct stat& status) {
  if (journal.size() < kHeaderSize || std::memcmp(journal.data(), kMagic, sizeof kMagic) != 0) return;
  auto* header = reinterpret_cast<uint8_t*>(journal.data());
  Put64(header + kDevice, uint64_t(status.st_dev));
  Put64(header + kInode, uint64_t(status.st_ino));
  qm::engine::PutU32(header + kOwner, uint32_t(status.st_uid));
  // The hash of the protected tail, where the recovery will look for it.
  const uint64_t oldSize = Get64(header + kOldSize);
  const uint64_t end =
      qm::engine::GetU32(header + kKind) == kKindRemove && archive.size() != oldSize ? archive.size() : oldSize;
  const uint32_t tail = qm::engine::GetU32(header + kTailLength);
  if (end <= archive.size() && tail <= end)
    CryptoPP::SHA256().CalculateDigest(header + kTailHash,
                                       reinterpret_cast<const uint8_t*>(archive.data()) + (end - tail), tail);
  qm::engine::PutU32(header + kSum, uint32_t(adler32(1, header, kSum)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t journalSize = data[0] | size_t(data[1]) << 8;
  if (journalSize > size - 2) return 0;
  std::string journal(reinterpret_cast<const char*>(data + 2), journalSize);
  const std::string bytes(reinterpret_cast<const char*>(data + 2 + journalSize), size - 2 - journalSize);
  const std::string& work = qmfuzz::FreshWork();
  const std::string archivePath = work + "/in.qma";
  const std::string journalPath = qm::engine::JournalPathFor(archivePath);
  qmfuzz::WriteFile(archivePath, bytes);
  struct stat status;
  if (::stat(archivePath.c_str(), &status) != 0) qmfuzz::Fail("cannot examine the archive");
  Bind(journal, bytes, status);
  qmfuzz::WriteFile(journalPath, journal);

  qm::platform::File archive = qm::platform::File::Open(archivePath, qm::platform::Access::ReadWrite,
                                                        qm::platform::Share::None,
                                                        qm::platform::Disposition::OpenExisting);
  if (!archive.IsOpen()) qmfuzz::Fail("cannot open the archive");
  try {
    qm::engine::RecoverArchive(archive);
  } catch (CQMException* failure) {
    failure->Delete();
    return 0;
  }
  const std::vector<std::string> left = qmfuzz::FilesBelow(work);
  const bool journalGone = left.size() == 1;
  if (!journalGone && (left.size() != 2 || qmfuzz::ReadFile(journalPath) != journal))
    qmfuzz::Fail("recovery left a changed journal or another file behind");
  return 0;
}
