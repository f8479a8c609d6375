#pragma once
// The public-key archive operations: make one for a recipient's public key,
// and turn one back into a key file and a plain archive with the user's
// private key. Called on the thread that owns the progress sink; the
// questions are asked on that thread too.
#include <string>
#include <vector>

#include "operations/archive_ops.h"
#include "operations/outcome.h"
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
PKArchiveCreateOutcome CreatePKArchive(const PKArchiveCreateRequest& request);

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
PKArchiveDecryptOutcome DecryptPKArchive(const PKArchiveDecryptRequest& request);

// The questions that hosts which go through the C export (ordinal 29) answer:
// a process-wide hook, set once by the host at start (the windows) or by a
// test. The library's own answer every question with cancel.
PKArchiveQuestions ExportedPKArchiveQuestions();
// Installs `questions` and returns the previous ones; empty ones restore the library's.
PKArchiveQuestions SetExportedPKArchiveQuestions(PKArchiveQuestions questions);

}  // namespace qm::ops
