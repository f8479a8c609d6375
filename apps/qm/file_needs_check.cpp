/*
 * Checks a file's facts from ExamineFile against the secret the options name, before any secret is
 * read, and turns a mismatch into a Failure with a hint that fits what the file needs. Problem
 * holds the decision and returns an empty text when the file may fit. RequireFittingSecret throws
 * through RefuseWith, while FittingSecretProblem only returns the text. Public-key archives take
 * their own path: OpenIfPKArchive gets the private key's password and opens a private copy, and
 * ArchiveKey uses that copy or else builds a KeySource once the check passes.
 */
#include "file_needs_check.h"

#include <iostream>

#include "cli_common.h"
#include "console/console_progress.h"
#include "operations/file_needs.h"
#include "outcome_print.h"
#include "platform/ui_port.h"

namespace qmcli {

namespace {

using qm::ops::FileNeed;

// The kind of secret the options name; false when only loading it tells.
bool GivenKind(const KeySourceOptions& key, WithoutSource without, qm::crypto::KeyKind& kind) {
  // A session's kind is known only once it is loaded, so nothing is judged. A key file wins over
  // any passphrase option given with it. With no source named, only a command that asks for a
  // passphrase counts as Passphrase; AsksWhatFits leaves the choice to the library.
  if (key.session) return false;
  if (!key.keyFile.empty())
    kind = qm::crypto::KeyKind::KeyFile;
  else if (!key.passphraseFile.empty() || key.passphraseFd >= 0 || without == WithoutSource::AsksPassphrase)
    kind = qm::crypto::KeyKind::Passphrase;
  else
    return false;
  return true;
}

bool NoSourceGiven(const KeySourceOptions& key) {
  return key.keyFile.empty() && key.passphraseFile.empty() && key.passphraseFd < 0 && !key.session;
}

// Always throws. The hint is registered first; then either the given message is thrown or, for a
// key-file file with no source named at all, a plainer request for -k.
[[noreturn]] void RefuseWith(const qm::ops::FileFacts& facts, const std::string& path, const std::string& message,
                             const KeySourceOptions& key) {
  const std::string shown = qm::console::PrintableText(path);
  switch (facts.need) {
    case FileNeed::KeyFile:
      HintOnFailure("'qm key find FOLDER " + shown + "' finds the key file among those in FOLDER");
      if (NoSourceGiven(key)) throw Failure(shown + " was encrypted with a key file: give it with -k");
      break;
    case FileNeed::Passphrase:
      HintOnFailure("leave out -k to be asked for the passphrase, or give it with --passphrase-file or "
                    "--passphrase-fd");
      break;
    case FileNeed::PrivateKey:
      // Whether the user holds the private key decides between saying only its holder can open the
      // file and saying how to give its password.
      if (!facts.privateKeyHeld)
        HintOnFailure("only the holder of that private key can open it; 'qm keyring list --private' lists yours");
      else
        HintOnFailure("give the private key's password at the prompt, or with --passphrase-file or --passphrase-fd");
      break;
    default: break;
  }
  throw Failure(message);
}

}  // namespace

namespace {

std::string Problem(const qm::ops::FileFacts& facts, const std::string& path, const KeySourceOptions& key,
                    WithoutSource without) {
  // Damage is the library's to tell: its messages say where the file ends
  // or which checksum fails, and a batch decrypts the files before it.
  if (facts.need == FileNeed::Unreadable || facts.need == FileNeed::Damaged) return {};
  const std::string shown = qm::console::PrintableText(path);
  // When NothingOpens holds, the file's need is described whatever the options give.
  if (qm::ops::NothingOpens(facts)) return qm::ops::DescribeNeed(facts, shown);
  qm::crypto::KeyKind given{};
  // With no known kind there is nothing to compare, so the file passes here.
  if (!GivenKind(key, without, given)) return {};
  return qm::ops::SecretMismatch(facts, given, shown);
}

}  // namespace

std::string FittingSecretProblem(const std::string& path, const KeySourceOptions& key, WithoutSource without) {
  return Problem(qm::ops::ExamineFile(path), path, key, without);
}

std::string FittingSecretProblem(const qm::ops::FileFacts& facts, const std::string& path,
                                 const KeySourceOptions& key, WithoutSource without) {
  return Problem(facts, path, key, without);
}

void RequireFittingSecret(const std::string& path, const KeySourceOptions& key, WithoutSource without) {
  RequireFittingSecret(qm::ops::ExamineFile(path), path, key, without);
}

void RequireFittingSecret(const qm::ops::FileFacts& facts, const std::string& path, const KeySourceOptions& key,
                          WithoutSource without) {
  const std::string problem = Problem(facts, path, key, without);
  if (!problem.empty()) RefuseWith(facts, path, problem, key);
}

ArchiveKey::ArchiveKey(const std::string& archive, const KeySourceOptions& options, bool confirm,
                       uint8_t newDataCode)
    : m_archive(archive) {
  // A public-key archive is opened first, and then no KeySource is built; once the constructor
  // returns, exactly one of m_copy and m_key is set, which CopyTo relies on.
  m_copy = OpenIfPKArchive(archive, options);
  if (m_copy) return;
  // The check runs before KeySource is built, so a secret of the wrong kind fails before KeySource
  // takes it.
  RequireFittingSecret(archive, options, WithoutSource::AsksPassphrase);
  m_key = std::make_unique<KeySource>(options, confirm, newDataCode);
}

void ArchiveKey::CopyTo(qm::ops::KeyMaterial& key) const {
  if (m_copy)
    m_copy->CopyKeyTo(key);
  else
    m_key->CopyTo(key);
}

bool AskPrivateKeyPasswordOnTerminal(const std::string& recipient, qm::platform::Secret& password) {
  std::cerr << "File was encrypted to the following public key:\n  " << qm::console::PrintableText(recipient)
            << std::endl;
  return qm::platform::Ui().AskPassphrase("Enter password to your private key: ", false, password);
}

std::unique_ptr<qm::ops::PKArchiveCopy> OpenIfPKArchive(const std::string& path, const KeySourceOptions& key) {
  const qm::ops::FileFacts facts = qm::ops::ExamineFile(path);
  if (facts.need != FileNeed::PrivateKey) return nullptr;
  const std::string shown = qm::console::PrintableText(path);
  // Refusals come in order: a key the user does not hold, then a session option, then any other
  // mismatch through RequireFittingSecret.
  if (!facts.privateKeyHeld) RefuseWith(facts, path, qm::ops::DescribeNeed(facts, shown), key);
  if (key.session)
    RefuseWith(facts, path, shown + " is a public-key archive: it opens with your private key's password, not with "
                                    "the session's key or passphrase", key);
  RequireFittingSecret(path, key, WithoutSource::AsksPassphrase);

  qm::ops::PKArchiveOpenRequest request;
  request.archive = path;
  // The lambda holds key by reference and is used only by OpenPKArchive within this call. A
  // passphrase option is tried first; the terminal is asked only when that returns false.
  request.askPassword = [&key](const std::string& recipient, qm::platform::Secret& answer) {
    if (ReadPassphraseOption(key.passphraseFile, key.passphraseFd, answer)) return true;
    return AskPrivateKeyPasswordOnTerminal(recipient, answer);
  };
  qm::ops::PKArchiveOpenOutcome outcome = qm::ops::OpenPKArchive(request);
  if (outcome.status == qm::ops::Status::Refused) RefuseWith(facts, path, qm::ops::DescribeNeed(facts, shown), key);
  if (outcome.status == qm::ops::Status::Cancelled)
    throw Failure("no password was given; without a terminal use --passphrase-file or --passphrase-fd");
  EndWith(outcome);
  // The caller owns the copy, which ArchiveKey keeps for Path and CopyTo.
  return std::move(outcome.copy);
}

void RefuseChangingPKArchive(const std::string& path) {
  const qm::ops::FileFacts facts = qm::ops::ExamineFile(path);
  // Only public-key archives are refused; any other file returns with no effect.
  if (facts.need != FileNeed::PrivateKey) return;
  const std::string shown = qm::console::PrintableText(path);
  HintOnFailure("'qm pk-archive decrypt " + shown + "' turns it into a key file and a plain archive that can be changed");
  throw Failure(shown + " is a public-key archive: it can be listed, tested and extracted, not changed");
}

}  // namespace qmcli
