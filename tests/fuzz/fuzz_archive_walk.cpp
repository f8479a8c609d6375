// The archive walk over outside bytes, linking the format alone: every entry
// it accepts lies inside the archive after the one before, its header
// encodes again to the bytes it was read from, and the checksum that closes it
// is the sum of its bytes (so a walk that skipped the check is caught).
#include <cstring>
#include <memory>

#include "crypto/algorithm.h"
#include "crypto/sym_key.h"
#include "engine/format/archive_scan.h"
#include "engine/format/entry_format.h"
#include "engine/format/entry_header.h"
#include "frame/qm_exception.h"
#include "fuzz_support.h"
#include "platform/file.h"

using namespace qm::engine;
using qm::platform::File;

namespace {

struct Keyed {
  CAlgorithm cipher;
  CSymKey key;
  // The salt and check the key was last verified against, and the answer:
  // most inputs keep their seed's, and deriving the key is most of a run.
  uint8_t lastSaltAndCheck[kSaltSize + kKeyCheckSize + 1] = {};
  bool verified = false;
  bool opened = false;
  explicit Keyed(uint8_t code) {
    key.SetAlgorithm(&cipher);
    cipher.SetKey(&key);
    cipher.ConfigureFromCode(code);
  }
};

std::unique_ptr<Keyed> g_keyed[kMaxAlgModeCode + 1];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The archive's entries are read with the first entry's code and key.
  if (size < kLeadBytes + kSaltSize + kKeyCheckSize) return 0;
  const uint8_t code = data[kOffsetAlgMode];
  if (code == 0 || code > kMaxAlgModeCode) return 0;
  if (!g_keyed[code]) g_keyed[code] = std::make_unique<Keyed>(code);
  Keyed& keyed = *g_keyed[code];
  if (!keyed.verified || std::memcmp(keyed.lastSaltAndCheck, data + kOffsetSalt, kSaltSize + kKeyCheckSize) != 0) {
    std::memcpy(keyed.lastSaltAndCheck, data + kOffsetSalt, kSaltSize + kKeyCheckSize);
    keyed.verified = true;
    keyed.key.VerifySetPassword(qmfuzz::kPassphrase, data + kOffsetSalt, data + kOffsetKeyCheck);
  }

  const std::string path = qmfuzz::FreshWork() + "/walk.qma";
  qmfuzz::WriteFile(path, data, size);
  File file = File::Open(path, qm::platform::Access::Read, qm::platform::Share::ReadWrite,
                         qm::platform::Disposition::OpenExisting);
  if (!file.IsOpen()) qmfuzz::Fail("cannot open the archive");
  ArchiveWalk walk(file, size, keyed.cipher);
  uint64_t end = 0;
  try {
    while (walk.Next()) {
      const EntryHeader& header = walk.Header();
      if (walk.Offset() != end) qmfuzz::Fail("an entry does not start where the one before ended");
      end = walk.Offset() + header.totalLength + kChecksumSize;
      if (end > size || header.totalLength < walk.HeaderLength())
        qmfuzz::Fail("an accepted entry does not fit the archive");
      uint32_t sum = 0;
      if (!ChecksumRange(file, walk.Offset(), header.totalLength, &sum))
        qmfuzz::Fail("an accepted entry cannot be summed again");
      if (GetU32(data + walk.Offset() + header.totalLength) != sum)
        qmfuzz::Fail("an accepted entry's checksum does not match its bytes");
      const std::vector<uint8_t> encoded = EncodeEntryHeader(keyed.cipher, header);
      if (encoded.size() != walk.HeaderLength() ||
          std::memcmp(encoded.data(), data + walk.Offset(), encoded.size()) != 0)
        qmfuzz::Fail("an accepted header does not encode to its own bytes");
    }
    if (end != size) qmfuzz::Fail("the walk ended before the archive did");
  } catch (CQMException* failure) {
    failure->Delete();
  }
  return 0;
}
