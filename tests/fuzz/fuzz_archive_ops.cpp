// Every archive operation over an archive from outside, opened with the
// fixed passphrase; the first byte picks the operation, the rest is the
// archive. Whatever the archive holds, nothing is written outside the
// destination, and an operation that stops before it reaches the entries
// leaves the archive as it was and no file behind.
#include <filesystem>

#include "fuzz_support.h"
#include "operations/archive_ops.h"

namespace {

namespace fs = std::filesystem;
using namespace qm::ops;

// Every request type below is passed here, so each one derives from ArchiveRequest. UseKey points
// the request at the archive and sets the fixed passphrase.
void UseKey(ArchiveRequest& request, const std::string& archive) {
  request.archive = archive;
  request.key.kind = qm::crypto::KeyKind::Passphrase;
  request.key.bytes.Assign(qmfuzz::kPassphrase);
}

// kOperations is the count of operations and serves as the modulus: a first byte of 10 gives 10 %
// 8 = 2, which is kExtract.
enum Operation { kList, kContent, kExtract, kRemove, kExtractRemove, kOpen, kReplace, kAdd, kOperations };

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no operation byte.
  if (size < 1) return 0;
  const int operation = data[0] % kOperations;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string& work = qmfuzz::FreshWork();
  const std::string archive = work + "/in.qma";
  const std::string out = work + "/out";
  const std::string source = work + "/source/" + qmfuzz::kEntryName;
  // The archive, a source file named like the entry (read by replace and add) and the out
  // directory are all made before the snapshot, so only files that the operation creates count as
  // new.
  qmfuzz::WriteFile(archive, bytes);
  fs::create_directories(work + "/source");
  qmfuzz::WriteFile(source, "replacement bytes");
  fs::create_directory(out);
  const std::vector<std::string> before = qmfuzz::FilesBelow(work);

  ArchiveOutcome outcome;
  switch (operation) {
    case kList: {
      ArchiveRequest request;
      UseKey(request, archive);
      std::vector<ArchiveEntryFacts> entries;
      outcome = ListArchive(request, entries);
      break;
    }
    case kContent: {
      ArchiveContentRequest request;
      UseKey(request, archive);
      request.onEntry = [](const ArchiveEntryFacts&) {};
      outcome = ArchiveContent(request);
      break;
    }
    case kExtract: {
      ExtractRequest request;
      UseKey(request, archive);
      request.all = true;
      request.destination = out;
      outcome = ExtractFromArchive(request);
      break;
    }
    case kRemove:
    case kExtractRemove: {
      RemoveRequest request;
      UseKey(request, archive);
      request.names = {qmfuzz::kEntryName};
      // Both removal cases share a request; only kExtractRemove extracts into out before removing.
      request.extractFirst = operation == kExtractRemove;
      request.destination = out;
      outcome = RemoveFromArchive(request);
      break;
    }
    case kOpen: {
      OpenEntryRequest request;
      UseKey(request, archive);
      request.name = qmfuzz::kEntryName;
      // The temporary path lies inside out, so a file that opening the entry leaves behind is
      // counted as inside the destination.
      request.tempPath = out + "/opened";
      outcome = OpenArchiveEntry(request);
      break;
    }
    case kReplace: {
      ReplaceEntryRequest request;
      UseKey(request, archive);
      request.name = qmfuzz::kEntryName;
      request.source = source;
      outcome = ReplaceArchiveEntry(request);
      break;
    }
    case kAdd: {
      AddToArchiveRequest request;
      UseKey(request, archive);
      request.files = {source};
      outcome = AddToArchive(request);
      break;
    }
  }

  const std::vector<std::string> after = qmfuzz::FilesBelow(work);
  // rfind with position 0 is a prefix test. Any new name that does not start with "out/" fails the
  // run.
  for (const std::string& name : after)
    if (name.rfind("out/", 0) != 0 && std::find(before.begin(), before.end(), name) == before.end())
      qmfuzz::Fail("the operation left " + name + " outside its destination");
  // Only a refusal at the Open stage is held to the stronger rule: the same set of files and
  // byte-for-byte the same archive. Refusals at later stages are checked only by the loop above.
  if (!outcome.Ok() && outcome.stage == ArchiveStage::Open) {
    if (after != before) qmfuzz::Fail("an archive refused at its opening left files behind or took some away");
    if (qmfuzz::ReadFile(archive) != bytes) qmfuzz::Fail("an archive refused at its opening was changed");
  }
  return 0;
}
