// A public-key archive from outside, turned back into a key file and a plain
// archive with the fixed private key: the header's lengths, the key lookup,
// the unwrapping and the copy of the entries. Written, it leaves exactly
// the two outputs; otherwise it leaves nothing.
#include <filesystem>

#include "fuzz_support.h"
#include "operations/pk_archive_ops.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  qmfuzz::InstallFixedKeyRings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& work = qmfuzz::FreshWork();
  const std::string input = work + "/in.qpa";
  const std::string out = work + "/out";
  qmfuzz::WriteFile(input, data, size);
  std::filesystem::create_directory(out);
  qm::ops::PKArchiveDecryptRequest request;
  request.archive = input;
  request.questions.askPassword = [](const std::string&, qm::platform::Secret& password) {
    return password.Assign(qmfuzz::kPassphrase);
  };
  request.questions.askOutputs = [&](std::string& keyPath, std::string& archivePath) {
    keyPath = out + "/key.qmk";
    archivePath = out + "/plain.qma";
    return true;
  };
  const qm::ops::PKArchiveDecryptOutcome outcome = qm::ops::DecryptPKArchive(request);
  const std::vector<std::string> left = qmfuzz::FilesBelow(out);
  if (qmfuzz::FilesBelow(work).size() != 1 + left.size()) qmfuzz::Fail("a file was written outside the destination");
  if (outcome.Ok() && left != std::vector<std::string>{"key.qmk", "plain.qma"})
    qmfuzz::Fail("a written archive did not leave its two outputs");
  // The key file is written before the entries are copied; a copy that
  // fails must not leave a key for an archive that was never written.
  if (!outcome.Ok() && !left.empty()) qmfuzz::Fail("a refused archive left " + left.front() + " behind");
  return 0;
}
