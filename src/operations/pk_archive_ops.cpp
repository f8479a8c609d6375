/*
 * Wraps the pubkey library's public-key archive steps as outcomes the front ends read. Each
 * operation runs its work inside Attempt, assigns Attempt's result to the outcome's Outcome part,
 * and then maps the library's PKDecryptEnd onto a status: Refused for a missing private key and
 * Cancelled for a cancelled question. OpenPKArchive unwraps the archive key and copies the entries
 * into an owner-only temporary file held by a PKArchiveCopy. The exported questions live in one
 * global that is read and swapped only under its mutex.
 */
#include "operations/pk_archive_ops.h"

#include <crypto++/cryptlib.h>
#include <strings.h>

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/private_file.h"

namespace qm::ops {

namespace {

constexpr char kWrongPassword[] = "Cannot read the private key. Password might be incorrect.";

std::mutex g_questionsLock;
PKArchiveQuestions g_questions;

// The header gives this decode error text as what a wrong password produces; the comparison
// ignores case.
bool IsBerDecodeError(const std::string& text) { return ::strcasecmp(text.c_str(), "BER Decode Error") == 0; }

// The copy holds only what the public-key archive holds, encrypted, but it
// is the user's alone all the same and goes where temporary files go.
std::string CopyPrefix() {
  const char* folder = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; with TMPDIR=/var/tmp the prefix is /var/tmp
  // joined with qm-pk-archive-.
  return platform::JoinPath(folder && *folder ? folder : "/tmp", "qm-pk-archive-");
}

}  // namespace

// Removes the temporary copy when its owner lets go of it; a failed unlink is ignored.
PKArchiveCopy::~PKArchiveCopy() { ::unlink(m_path.c_str()); }

void PKArchiveCopy::CopyKeyTo(KeyMaterial& key) const {
  key.kind = crypto::KeyKind::KeyBlock;
  key.bytes.Assign(m_key.data(), m_key.size());
}

PKArchiveOpenOutcome OpenPKArchive(const PKArchiveOpenRequest& request) {
  PKArchiveOpenOutcome outcome;
  Outcome attempt = Attempt([&] {
    CryptoPP::SecByteBlock block;
    uint64_t entries = 0;
    outcome.end = pubkey::UnwrapPKArchiveKey(request.archive, request.askPassword, block, entries);
    // Any end but Written leaves no copy; the mapping after Attempt turns that end into Refused or
    // Cancelled.
    if (outcome.end != pubkey::PKDecryptEnd::Written) return;
    std::string path;
    const int fd = platform::CreatePrivateFile(CopyPrefix(), path);
    if (fd < 0) ThrowQM(QM_CREATE_FAILED, CopyPrefix());
    // The copy object exists before any entry is written, so if copying throws, its destructor
    // unlinks the partly written file.
    auto copy = std::make_unique<PKArchiveCopy>(path, block);
    // File takes over the descriptor and closes it on every path out of the lambda.
    platform::File file = platform::File::Adopt(fd, path);
    pubkey::CopyPKArchiveEntries(request.archive, entries, file, path, request.progress);
    file.Close();
    outcome.copy = std::move(copy);
  });
  // Only the Outcome base is overwritten, so the end and copy that the lambda set are kept.
  static_cast<Outcome&>(outcome) = std::move(attempt);
  if (!outcome.Ok()) {
    if (outcome.other && IsBerDecodeError(outcome.text)) outcome.text = kWrongPassword;
    return outcome;
  }
  if (outcome.end == pubkey::PKDecryptEnd::NoPrivateKey) {
    outcome.status = Status::Refused;
    outcome.text = pubkey::kNoPrivateKeyText;
  } else if (outcome.end != pubkey::PKDecryptEnd::Written) {
    outcome.status = Status::Cancelled;
  }
  return outcome;
}

PKArchiveCreateOutcome CreatePKArchive(const PKArchiveCreateRequest& request) {
  PKArchiveCreateOutcome outcome;
  Outcome attempt = Attempt([&] {
    if (!request.recipient) ThrowQM(QM_MESSAGE, "No recipient's public key was given.");
    pubkey::CreatePKArchive(request.archive, request.files, request.archiveKey, *request.recipient,
                            request.progress, [&](CException* failure) { outcome.adding.reset(failure); });
  });
  static_cast<Outcome&>(outcome) = std::move(attempt);
  // Attempt succeeded, but adding a file failed: code comes from a CQMException (0 for any other
  // type), and status is Cancelled for QM_CANCELED, Failed otherwise.
  if (outcome.Ok() && outcome.adding) {
    auto* qm = dynamic_cast<CQMException*>(outcome.adding.get());
    outcome.code = qm ? qm->Code() : 0;
    outcome.status = qm && qm->Code() == QM_CANCELED ? Status::Cancelled : Status::Failed;
  }
  return outcome;
}

PKArchiveDecryptOutcome DecryptPKArchive(const PKArchiveDecryptRequest& request) {
  PKArchiveDecryptOutcome outcome;
  pubkey::PKDecryptResult result;
  Outcome attempt = Attempt([&] {
    result = pubkey::DecryptPKArchive(request.archive, request.questions.askPassword, request.questions.askOutputs,
                                      request.progress);
  });
  static_cast<Outcome&>(outcome) = std::move(attempt);
  if (!outcome.Ok()) {
    if (outcome.other && IsBerDecodeError(outcome.text)) outcome.text = kWrongPassword;
    return outcome;
  }
  // Fields are filled only after success; on failure the outcome keeps the default end and empty
  // paths.
  outcome.end = result.end;
  outcome.keyPath = std::move(result.keyPath);
  outcome.archivePath = std::move(result.archivePath);
  switch (result.end) {
    case pubkey::PKDecryptEnd::Written: outcome.done = 1; break;
    case pubkey::PKDecryptEnd::NoPrivateKey:
      outcome.status = Status::Refused;
      outcome.text = pubkey::kNoPrivateKeyText;
      break;
    case pubkey::PKDecryptEnd::PasswordCancelled:
    case pubkey::PKDecryptEnd::OutputsCancelled: outcome.status = Status::Cancelled; break;
  }
  return outcome;
}

PKArchiveQuestions ExportedPKArchiveQuestions() {
  // Returns a copy taken under the lock, so a concurrent swap cannot tear it.
  std::lock_guard<std::mutex> guard(g_questionsLock);
  return g_questions;
}

PKArchiveQuestions SetExportedPKArchiveQuestions(PKArchiveQuestions questions) {
  std::lock_guard<std::mutex> guard(g_questionsLock);
  // Installs the new questions and returns the old ones in one locked step.
  return std::exchange(g_questions, std::move(questions));
}

}  // namespace qm::ops
