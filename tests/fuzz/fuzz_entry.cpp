// One entry as outside bytes: the header parsed and encoded again to the
// same bytes, then, when the fixed passphrase or key file opens it, its
// chunks read back. The entry's checksum is not verified first, so the
// chunk reader sees damage that a checksum would have stopped.
#include <cstring>
#include <memory>

#include "crypto/algorithm.h"
#include "crypto/key_kind.h"
#include "crypto/sym_key.h"
#include "engine/format/entry_chunk_reader.h"
#include "engine/format/entry_format.h"
#include "engine/format/entry_header.h"
#include "frame/qm_exception.h"
#include "fuzz_support.h"
#include "platform/file.h"

using namespace qm::engine;
using qm::platform::File;

namespace {

// The cipher configured for one code, with its own key.
struct Keyed {
  CAlgorithm cipher;
  CSymKey key;
  // The salt and check the key was last verified against, and the answer:
  // most inputs keep their seed's, and deriving the key is most of a run.
  uint8_t lastSaltAndCheck[kSaltSize + kKeyCheckSize + 1] = {};
  bool verified = false;
  bool opened = false;
  bool keyed = false;  // false when the key material does not fit the algorithm at all
  explicit Keyed(uint8_t code) {
    key.SetAlgorithm(&cipher);
    cipher.SetKey(&key);
    cipher.ConfigureFromCode(code);
  }
};

std::unique_ptr<Keyed> g_keyed[kMaxAlgModeCode + 1];

// Keys the cipher the way the decryption does: the stored salt and check
// against the fixed passphrase or key file. False when they do not open it.
bool Verify(Keyed& keyed, const uint8_t* data, bool keyBased) {
  const uint8_t* salt = data + kOffsetSalt;
  const uint8_t* check = data + kOffsetKeyCheck;
  if (keyBased) {
    const std::string path = qmfuzz::FixedKeyFile();
    return keyed.key.VerifySetKey(path.c_str(), uint8_t(qm::crypto::KeyKind::KeyFile), salt, check) != 0;
  }
  return keyed.key.VerifySetPassword(qmfuzz::kPassphrase, salt, check) != 0;
}

// The same, remembering the last answer.
bool Open(Keyed& keyed, const uint8_t* data, bool keyBased) {
  uint8_t saltAndCheck[sizeof keyed.lastSaltAndCheck];
  std::memcpy(saltAndCheck, data + kOffsetSalt, kSaltSize + kKeyCheckSize);
  saltAndCheck[kSaltSize + kKeyCheckSize] = keyBased;
  if (keyed.verified && std::memcmp(saltAndCheck, keyed.lastSaltAndCheck, sizeof saltAndCheck) == 0)
    return keyed.opened;
  std::memcpy(keyed.lastSaltAndCheck, saltAndCheck, sizeof saltAndCheck);
  keyed.verified = true;
  keyed.opened = false;
  keyed.keyed = false;
  keyed.opened = Verify(keyed, data, keyBased);
  keyed.keyed = true;
  return keyed.opened;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kLeadBytes + kSaltSize + kKeyCheckSize) return 0;
  const uint8_t code = data[kOffsetAlgMode];
  if (code == 0 || code > kMaxAlgModeCode) return 0;
  if (!g_keyed[code]) g_keyed[code] = std::make_unique<Keyed>(code);
  Keyed& keyed = *g_keyed[code];
  const bool keyBased = (data[kOffsetFlags] & kFlagKeyBased) != 0;
  bool opened = false;
  try {
    opened = Open(keyed, data, keyBased);
  } catch (CQMException* failure) {
    // A key file that does not fit this algorithm.
    failure->Delete();
  }
  // The decryption stops here too: without a key the cipher cannot run.
  if (!keyed.keyed) return 0;

  EntryHeader header;
  uint32_t headerLength = 0;
  try {
    headerLength = ParseEntryHeader(keyed.cipher, data, size, header);
  } catch (CQMException* failure) {
    failure->Delete();
    return 0;
  }
  const std::vector<uint8_t> encoded = EncodeEntryHeader(keyed.cipher, header);
  if (encoded.size() != headerLength || std::memcmp(encoded.data(), data, headerLength) != 0)
    qmfuzz::Fail("a parsed header does not encode to its own bytes");
  if (!opened || header.totalLength < headerLength) return 0;

  const std::string& work = qmfuzz::FreshWork();
  qmfuzz::WriteFile(work + "/entry", data, size);
  File in = File::Open(work + "/entry", qm::platform::Access::Read, qm::platform::Share::ReadWrite,
                       qm::platform::Disposition::OpenExisting);
  File out = File::Open(work + "/plain", qm::platform::Access::ReadWrite, qm::platform::Share::None,
                        qm::platform::Disposition::CreateAlways);
  if (!in.IsOpen() || !out.IsOpen()) qmfuzz::Fail("cannot open the work files");
  in.Seek(headerLength, qm::platform::SeekFrom::Begin);
  keyed.cipher.Restart();
  try {
    ReadChunks(in, out, keyed.cipher, (header.flags & kFlagCompress) != 0, nullptr,
               header.totalLength - headerLength);
  } catch (CQMException* failure) {
    failure->Delete();
  }
  return 0;
}
