#pragma once
// The public-key archive operations: make one for a recipient's public key,
// and turn one back into a key file and a plain archive with the user's
// private key. Called on the thread that owns the progress sink; the
// questions are asked on that thread too.
#include <memory>
#include <string>
#include <vector>

#include <cryptopp/secblock.h>

#include "operations/archive_ops.h"
#include "operations/outcome.h"
#include "platform/api.h"
#include "pubkey/pk_archive.h"

class CPublicKey;
class CSymKey;

namespace qm::ops {

struct PKArchiveCreateRequest {
  std::string archive;
  std::vector<std::string> files;
  const CPublicKey* recipient = nullptr;
  const CSymKey* archiveKey = nullptr;  // null: a new random key
  progress::Sink* progress = nullptr;
};

struct PKArchiveCreateOutcome : Outcome {
  // The failure that ended the adding of the files, apart from how the
  // operation ended: the archive was still made of the files added before
  // it, unless the outcome says otherwise.
  HeldFailure adding;
};
QM_API PKArchiveCreateOutcome CreatePKArchive(const PKArchiveCreateRequest& request);

// The decryption's own questions; a missing one counts as cancelled.
struct PKArchiveQuestions {
  pubkey::AskPrivateKeyPassword askPassword;
  pubkey::AskArchiveOutputs askOutputs;
};

struct PKArchiveDecryptRequest {
  std::string archive;
  PKArchiveQuestions questions;
  progress::Sink* progress = nullptr;
};

struct PKArchiveDecryptOutcome : Outcome {
  // How far it got: Written when Done; the other ends are Refused (no fitting
  // private key, with its text) or Cancelled (a question cancelled).
  pubkey::PKDecryptEnd end = pubkey::PKDecryptEnd::Written;
  std::string keyPath;
  std::string archivePath;
};
// A wrong password fails with the cipher library's decode error and the
// text "Cannot read the private key. Password might be incorrect.".
QM_API PKArchiveDecryptOutcome DecryptPKArchive(const PKArchiveDecryptRequest& request);

// A public-key archive opened in one step for the holder of its key: the
// archive key unwrapped in memory, the entries copied into a temporary file
// readable by its owner only (removed with this object), on which the
// archive operations run with the archive key. Nothing plain is written.
class QM_API PKArchiveCopy {
 public:
  PKArchiveCopy(std::string path, const CryptoPP::SecByteBlock& key) : m_path(std::move(path)), m_key(key) {}
  ~PKArchiveCopy();
  PKArchiveCopy(const PKArchiveCopy&) = delete;
  PKArchiveCopy& operator=(const PKArchiveCopy&) = delete;

  // The plain archive the archive operations take instead of the public-key archive.
  const std::string& Path() const { return m_path; }
  // The archive key, as the key block that opens the copy.
  void CopyKeyTo(KeyMaterial& key) const;

 private:
  std::string m_path;
  CryptoPP::SecByteBlock m_key;
};

struct PKArchiveOpenRequest {
  std::string archive;
  pubkey::AskPrivateKeyPassword askPassword;
  progress::Sink* progress = nullptr;
};

struct PKArchiveOpenOutcome : Outcome {
  // Written when the copy stands; Refused for NoPrivateKey (with the
  // library's text), Cancelled for PasswordCancelled.
  pubkey::PKDecryptEnd end = pubkey::PKDecryptEnd::Written;
  std::unique_ptr<PKArchiveCopy> copy;
};
// A wrong password fails as DecryptPKArchive's does.
QM_API PKArchiveOpenOutcome OpenPKArchive(const PKArchiveOpenRequest& request);

// The questions that hosts which go through the C export (ordinal 29) answer:
// a process-wide hook, set once by the host at start (the windows) or by a
// test. The library's own answer every question with cancel.
PKArchiveQuestions ExportedPKArchiveQuestions();
// Installs `questions` and returns the previous ones; empty ones restore the library's.
QM_API PKArchiveQuestions SetExportedPKArchiveQuestions(PKArchiveQuestions questions);

}  // namespace qm::ops
