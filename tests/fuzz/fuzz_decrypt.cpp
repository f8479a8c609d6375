// Decrypting an encrypted file from outside, the whole way a user does it:
// the version probe, the key check with the fixed passphrase or key file,
// the checksum, the chunks, the temporary output and its rename. A file that
// is not decrypted leaves nothing behind; one that is leaves one file, and so
// does one refused only for bytes after its entry, which still decrypts.
#include <filesystem>

#include "fuzz_support.h"
#include "engine/format/format_constants.h"
#include "operations/file_operations.h"

namespace {

// Whether bytes follow the entry that the lead bytes describe.
bool BytesAfterEntry(const uint8_t* data, size_t size) {
  if (size < qm::engine::kLeadBytes) return false;
  const uint8_t* total = data + qm::engine::kOffsetTotal;
  const uint64_t end = (uint64_t(total[0]) | uint64_t(total[1]) << 8 | uint64_t(total[2]) << 16 |
                        uint64_t(total[3]) << 24) + qm::engine::kChecksumSize;
  return size > end;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& work = qmfuzz::FreshWork();
  const std::string input = work + "/in.qmp";
  qmfuzz::WriteFile(input, data, size);
  const std::string out = work + "/out";
  std::filesystem::create_directory(out);
  qm::ops::DecryptRequest request;
  request.paths = {input};
  request.destination = out;
  request.askKey = [](bool keyBased, const std::string&, qm::ops::KeyMaterial& key) {
    key.kind = keyBased ? qm::crypto::KeyKind::KeyFile : qm::crypto::KeyKind::Passphrase;
    return key.bytes.Assign(keyBased ? qmfuzz::FixedKeyFile() : std::string(qmfuzz::kPassphrase));
  };
  const qm::ops::Outcome outcome = qm::ops::DecryptFiles(request);
  const std::vector<std::string> left = qmfuzz::FilesBelow(out);
  // Nothing lands beside the input, whatever name the entry gives.
  if (qmfuzz::FilesBelow(work).size() != 1 + left.size()) qmfuzz::Fail("a file was written outside the destination");
  if (outcome.Ok()) {
    if (left.size() != 1) qmfuzz::Fail("a decrypted file left " + std::to_string(left.size()) + " files");
  } else if (!left.empty() && !(left.size() == 1 && BytesAfterEntry(data, size))) {
    qmfuzz::Fail("a refused file left " + left.front() + " behind");
  }
  return 0;
}
