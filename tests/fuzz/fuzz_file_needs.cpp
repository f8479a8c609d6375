// A file from outside, sorted by what it needs before any secret is asked:
// the first bytes, the sizes they claim, and for a public-key archive the
// look behind its wrapped key and into the key rings. The sorting of the
// whole file agrees with that of its first bytes, and a secret is refused
// exactly when the file cannot take it.
#include <algorithm>

#include "crypto/key_kind.h"
#include "fuzz_support.h"
#include "operations/file_needs.h"

using qm::crypto::KeyKind;
using qm::ops::FileNeed;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  qmfuzz::InstallFixedKeyRings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qmfuzz::FreshWork() + "/in.qmp";
  qmfuzz::WriteFile(path, data, size);
  const FileNeed fromLead = qm::ops::NeedFromLead(data, std::min(size, qm::ops::kNeedLeadBytes), size);
  const qm::ops::FileFacts facts = qm::ops::ExamineFile(path);
  if (size == 0 && facts.need != FileNeed::Unreadable) qmfuzz::Fail("an empty file was sorted as readable");
  // Only a public-key archive is looked at past its first bytes, and only
  // to find it damaged there.
  if (size != 0 && facts.need != fromLead && !(fromLead == FileNeed::PrivateKey && facts.need == FileNeed::Damaged))
    qmfuzz::Fail("the whole file and its first bytes were sorted apart");

  const std::string passphrase = qm::ops::SecretMismatch(facts, KeyKind::Passphrase, "in.qmp");
  const std::string keyFile = qm::ops::SecretMismatch(facts, KeyKind::KeyFile, "in.qmp");
  if (qm::ops::DescribeNeed(facts, "in.qmp").rfind("in.qmp", 0) != 0) qmfuzz::Fail("a description does not name the file");
  if (qm::ops::NothingOpens(facts) && (passphrase.empty() || keyFile.empty()))
    qmfuzz::Fail("a secret was let through for a file nothing opens");
  if ((facts.need == FileNeed::Passphrase || facts.need == FileNeed::KeyFile) && passphrase.empty() == keyFile.empty())
    qmfuzz::Fail("an entry took both kinds of secret, or neither");
  return 0;
}
