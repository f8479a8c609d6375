// The salvage walk over damaged archives, linking the format alone: it
// never stops at damage, every byte of the archive is covered once, in
// order, by an intact entry or a loss, every entry it accepts sums to its
// checksum and encodes again to its own header bytes, and a loss that
// names an entry starts with a header carrying the archive's salt and key
// check.
#include <cstring>
#include <memory>

#include "crypto/algorithm.h"
#include "crypto/sym_key.h"
#include "engine/format/archive_salvage.h"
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
  uint8_t lastMark[kArchiveMarkSize] = {};
  bool tried = false;
  bool verified = false;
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
  // A salvage starts only once the key checked out against the first
  // entry's salt and key check, which are then the archive's mark.
  if (size < kLeadBytes + kArchiveMarkSize) return 0;
  const uint8_t code = data[kOffsetAlgMode];
  if (code == 0 || code > kMaxAlgModeCode) return 0;
  if (!g_keyed[code]) g_keyed[code] = std::make_unique<Keyed>(code);
  Keyed& keyed = *g_keyed[code];
  const uint8_t* mark = data + kOffsetSalt;
  if (!keyed.tried || std::memcmp(keyed.lastMark, mark, kArchiveMarkSize) != 0) {
    std::memcpy(keyed.lastMark, mark, kArchiveMarkSize);
    keyed.tried = true;
    keyed.verified = keyed.key.VerifySetPassword(qmfuzz::kPassphrase, mark, mark + kSaltSize);
  }
  if (!keyed.verified) return 0;

  const std::string path = qmfuzz::FreshWork() + "/salvage.qma";
  qmfuzz::WriteFile(path, data, size);
  File file = File::Open(path, qm::platform::Access::Read, qm::platform::Share::Read,
                         qm::platform::Disposition::OpenExisting);
  if (!file.IsOpen()) qmfuzz::Fail("cannot open the archive");
  SalvageWalk walk(file, size, keyed.cipher, mark);
  uint64_t covered = 0;
  try {
    for (SalvageWalk::Step step; (step = walk.Next()) != SalvageWalk::Step::End;) {
      if (step == SalvageWalk::Step::Loss) {
        const SalvageLoss& loss = walk.Loss();
        if (loss.start != covered) qmfuzz::Fail("a loss does not start where the step before ended");
        if (loss.end <= loss.start || loss.end > size) qmfuzz::Fail("a loss is empty or does not fit the archive");
        if (loss.named && (size - loss.start < kOffsetSalt + kArchiveMarkSize ||
                           std::memcmp(data + loss.start + kOffsetSalt, mark, kArchiveMarkSize) != 0))
          qmfuzz::Fail("a loss is named by a header without the archive's mark");
        covered = loss.end;
        continue;
      }
      const EntryHeader& header = walk.Header();
      if (walk.Offset() != covered) qmfuzz::Fail("an entry does not start where the step before ended");
      covered = walk.Offset() + header.totalLength + kChecksumSize;
      if (covered > size || header.totalLength < walk.HeaderLength())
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
  } catch (CQMException* failure) {
    failure->Delete();
    qmfuzz::Fail("the salvage walk stopped at damage");
  }
  if (covered != size) qmfuzz::Fail("the salvage walk ended before the archive did");
  return 0;
}
