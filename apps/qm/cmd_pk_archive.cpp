// qm pk-archive create|decrypt: archives that only the holder of a private
// key can open, and their way back to a key file and a plain archive.
#include <CLI/CLI.hpp>
#include <filesystem>

#include <iostream>
#include <memory>
#include <optional>

#include <cryptopp/misc.h>

#include "cli_common.h"
#include "existing_outputs.h"
#include "commands.h"
#include "file_needs_check.h"
#include "file_progress.h"
#include "frame/qm_exception.h"
#include "key_rings.h"
#include "key_source.h"
#include "console/console_progress.h"
#include "operations/pk_archive_ops.h"
#include "outcome_print.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/secret.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"

using namespace qmcli;

namespace {

struct CreateOptions {
  std::string recipient;
  std::string output;
  std::vector<std::string> paths;
  ReplaceOptions replace;
};

struct DecryptOptions {
  std::string archive;
  std::string keyOut;
  std::string archiveOut;
  KeySourceOptions key;
};

// Only a single path gets a derived archive name. Trailing slashes are stripped, but never the
// last character, so "docs//" becomes "docs" plus qmmisc::szQMArcExt, while a bare "/" stays "/".
std::string DefaultOutput(const std::vector<std::string>& paths) {
  if (paths.size() != 1) throw UsageError("several paths go into one archive: name it with -o");
  std::string path = paths.front();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + qmmisc::szQMArcExt;
}

void Create(const CreateOptions& options) {
  // FindKey returns a reference into the snapshot's records, and request.recipient points at it,
  // so the snapshot has to stay alive until CreatePKArchive has returned; it does, because it
  // lives to the end of Create.
  KeyRingSnapshot ring(false);
  const CAsymmKey& recipient = FindKey(ring.Records(), options.recipient);
  qm::ops::PKArchiveCreateRequest request;
  // The default output name is worked out only when -o is not given, so several paths without -o
  // fail here with a usage error, before any file is asked about.
  request.archive = options.output.empty() ? DefaultOutput(options.paths) : options.output;
  // The new archive takes the place of an existing file whole: it is never
  // added to, so the question comes before anything is encrypted.
  ExistingOutputs existing(options.replace);
  // symlink_status does not follow links, so a dangling symlink counts as an existing output and
  // is asked about; exists() on the followed status would report it as absent.
  if (std::filesystem::exists(std::filesystem::symlink_status(request.archive)) &&
      !existing.MayReplace(request.archive)) {
    // Refusing the replacement hands the run to EndRun and returns before any key or file is
    // touched.
    existing.EndRun();
    return;
  }
  request.files = options.paths;
  request.recipient = static_cast<const CPublicKey*>(&recipient);
  qm::ops::PKArchiveCreateOutcome outcome;
  {
    // The progress object lives only in this block, so it is gone before the adding error, the
    // outcome and the summary line are printed.
    FileProgress progress;
    request.progress = &progress.Sink();
    outcome = qm::ops::CreatePKArchive(request);
  }
  // A failure while adding is shown; the files added before it still make the archive.
  if (outcome.adding) {
    outcome.adding->ReportError(MB_OK);
    // The adding error is cleared once shown, so the outcome handed on carries only failure, other
    // and status.
    outcome.adding.reset();
  }
  // A failure, another error or a refused status ends the run through EndWith; an adding error
  // alone does not.
  if (outcome.failure || outcome.other || outcome.status == qm::ops::Status::Refused) EndWith(outcome);
  // Even when no error was reported, the run counts as failed if no archive file exists at the
  // chosen path.
  if (!qm::platform::FileExists(request.archive)) throw Failure("no archive was made");
  // The user name and e-mail may be null; each is then printed as an empty string.
  const char* name = recipient.GetUserName();
  const char* email = recipient.GetEmail();
  std::cout << "Made " << qm::console::PrintableText(request.archive) << " for "
            << qm::console::PrintableText(name ? name : "") << " <" << qm::console::PrintableText(email ? email : "")
            << "> " << KeyIdText(recipient) << "\n";
}

void Decrypt(const DecryptOptions& options) {
  // A KeySource is built only when a passphrase file or descriptor was given, so the secret is
  // read before decryption starts; otherwise each password question goes to the terminal.
  std::optional<KeySource> password;
  if (!options.key.passphraseFile.empty() || options.key.passphraseFd >= 0) password.emplace(options.key, false);
  qm::ops::PKArchiveDecryptRequest request;
  request.archive = options.archive;
  HintWhenFormatIs(options.archive, FileFormat::Entry);
  request.questions.askPassword = [&](const std::string& recipient, qm::platform::Secret& answer) {
    if (!password) return AskPrivateKeyPasswordOnTerminal(recipient, answer);
    // With a KeySource, the same material answers every password question, whatever recipient is
    // named.
    answer.Assign(static_cast<const char*>(password->Material()));
    return true;
  };
  // The names are answered once, so a refused name ends the run instead of asking again.
  bool named = false;
  request.questions.askOutputs = [&](std::string& keyPath, std::string& archivePath) {
    if (named) return false;
    // An empty option leaves the path the operation proposed, so only the names that were given
    // replace its defaults.
    if (!options.keyOut.empty()) keyPath = options.keyOut;
    if (!options.archiveOut.empty()) archivePath = options.archiveOut;
    named = true;
    return true;
  };
  qm::ops::PKArchiveDecryptOutcome outcome;
  {
    FileProgress progress;
    request.progress = &progress.Sink();
    outcome = qm::ops::DecryptPKArchive(request);
  }
  // Errors carried in failure or other end the run before the end state is examined.
  if (outcome.failure || outcome.other) EndWith(outcome);
  using qm::pubkey::PKDecryptEnd;
  switch (outcome.end) {
    case PKDecryptEnd::NoPrivateKey:
      // The operation's message goes through the UI port's message box before the run fails.
      qm::platform::Ui().MessageBox(nullptr, outcome.Message(), qmmisc::szAppName, MB_OK);
      throw Failure("nothing was written");
    case PKDecryptEnd::PasswordCancelled:
      throw Failure("no password was given; without a terminal use --passphrase-file or --passphrase-fd");
    case PKDecryptEnd::OutputsCancelled:
      throw Failure("nothing was written; choose free names with --key-out and --archive-out");
    case PKDecryptEnd::Written: break;
  }
  // Both paths are made printable once, because each is used twice in the output.
  const std::string keyPath = qm::console::PrintableText(outcome.keyPath), archivePath = qm::console::PrintableText(outcome.archivePath);
  std::cout << "Wrote the key file " << keyPath << " and the archive " << archivePath
            << "\nOpen it with: qm archive list " << archivePath << " -k " << keyPath << "\n";
}

}  // namespace

// The option structs are held by shared_ptr and captured by the callbacks, so the storage CLI11
// writes into while parsing stays alive when the callback runs later.
void AddPKArchiveCommands(CLI::App& app) {
  CLI::App* pk = app.add_subcommand("pk-archive", "Archives for the holder of a private key");
  // Exactly one of create and decrypt must be named.
  pk->require_subcommand(1);

  auto create = std::make_shared<CreateOptions>();
  CLI::App* createCmd = pk->add_subcommand("create", "Encrypt files and folders for a key of the public key ring");
  createCmd->add_option("--to", create->recipient, "Recipient's key ID (GUID or unique prefix), e-mail address or whole fingerprint")
      ->required();
  createCmd->add_option("-o,--output", create->output, "The archive to write (default: PATH.qma for one PATH)");
  createCmd->add_option("PATH", create->paths, "Files and folders to put in the archive")->required();
  AddReplaceOptions(*createCmd, create->replace);
  createCmd->callback([create] { Create(*create); });

  auto decrypt = std::make_shared<DecryptOptions>();
  CLI::App* decryptCmd =
      pk->add_subcommand("decrypt", "Turn a public-key archive into a key file and a plain archive");
  decryptCmd->add_option("FILE", decrypt->archive, "The public-key archive")->required();
  decryptCmd->add_option("--key-out", decrypt->keyOut, "The key file to write (default: FILE.qmk)");
  decryptCmd->add_option("--archive-out", decrypt->archiveOut, "The plain archive to write (default: FILE.qma)");
  auto* file = decryptCmd->add_option("--passphrase-file", decrypt->key.passphraseFile,
                                      "Take the private key's password from the first line of this file");
  auto* fd = decryptCmd->add_option("--passphrase-fd", decrypt->key.passphraseFd,
                                    "Take the private key's password from the first line read from this descriptor");
  // At most one of the passphrase file and the descriptor may be given.
  file->excludes(fd);
  decryptCmd->callback([decrypt] { Decrypt(*decrypt); });
}
