#include "operations/pk_archive_ops.h"

#include <crypto++/cryptlib.h>
#include <strings.h>

#include <mutex>
#include <utility>

#include "frame/qm_exception.h"

namespace qm::ops {

namespace {

constexpr char kWrongPassword[] = "Cannot read the private key. Password might be incorrect.";

std::mutex g_questionsLock;
PKArchiveQuestions g_questions;

bool IsBerDecodeError(const std::string& text) { return ::strcasecmp(text.c_str(), "BER Decode Error") == 0; }

}  // namespace

PKArchiveCreateOutcome CreatePKArchive(const PKArchiveCreateRequest& request) {
  PKArchiveCreateOutcome outcome;
  Outcome attempt = Attempt([&] {
    if (!request.recipient) ThrowQM(QM_MESSAGE, "No recipient's public key was given.");
    pubkey::CreatePKArchive(request.archive, request.files, request.archiveKey, *request.recipient,
                            request.progress, [&](CException* failure) { outcome.adding.reset(failure); });
  });
  static_cast<Outcome&>(outcome) = std::move(attempt);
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
  std::lock_guard<std::mutex> guard(g_questionsLock);
  return g_questions;
}

PKArchiveQuestions SetExportedPKArchiveQuestions(PKArchiveQuestions questions) {
  std::lock_guard<std::mutex> guard(g_questionsLock);
  return std::exchange(g_questions, std::move(questions));
}

}  // namespace qm::ops
