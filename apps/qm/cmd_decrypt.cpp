// qm decrypt: encrypted files (.qmp) back into their files.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands.h"
#include "console/console_progress.h"
#include "existing_outputs.h"
#include "file_progress.h"
#include "key_source.h"
#include "operations/file_operations.h"
#include "platform/qmmisc.h"

using namespace qmcli;

namespace {

struct DecryptOptions {
  std::vector<std::string> files;
  std::string destination;
  KeySourceOptions key;
  ReplaceOptions replace;
};

bool AnySourceGiven(const KeySourceOptions& key) {
  return !key.keyFile.empty() || !key.passphraseFile.empty() || key.passphraseFd >= 0 || key.session;
}

void RunDecrypt(const DecryptOptions& options) {
  qm::ops::DecryptRequest request;
  request.paths = options.files;
  request.destination = options.destination;
  // A key named on the command line answers the one question; otherwise the
  // terminal is asked for a passphrase or a key file, as the file needs.
  std::unique_ptr<KeySource> key;
  if (AnySourceGiven(options.key)) {
    key = std::make_unique<KeySource>(options.key, false);
    request.askKey = [&key](bool, const std::string&, qm::ops::KeyMaterial& material) {
      key->CopyTo(material);
      return true;
    };
  }
  ExistingOutputs existing(options.replace);
  request.existing = existing.Rule();
  for (const std::string& path : options.files) HintWhenFormatIs(path, FileFormat::PKArchive);
  std::vector<std::string> archives;
  for (const std::string& path : options.files)
    if (qmmisc::GetFileKind(path.c_str()) == qmmisc::kArchiveFile) archives.push_back(path);
  qm::ops::Outcome outcome;
  {
    FileProgress progress;
    request.progress = &progress.Sink();
    outcome = qm::ops::DecryptFiles(request);
  }
  if (existing.Refused()) existing.EndRun();
  if (outcome.status == qm::ops::Status::Failed) HintUnprocessed(options.files, outcome.done);
  outcome.Rethrow();
  // The run has reported its own failure already.
  if (!outcome.Ok()) throw Failure("not every file was decrypted");
  // The library says an archive is one and leaves it alone.
  if (!archives.empty()) {
    PrintError(qm::console::PrintableText(archives.front()) + " is an archive and was not decrypted");
    PrintHint("extract an archive's files with 'qm archive extract'");
    throw ExitStatus(kExitFailure);
  }
  existing.EndRun();
}

}  // namespace

void AddDecryptCommand(CLI::App& app) {
  auto options = std::make_shared<DecryptOptions>();
  CLI::App* command = app.add_subcommand(
      "decrypt",
      "Decrypt encrypted files beside themselves or into DIR. The passphrase or key is asked once and checked "
      "against the first file");
  command->add_option("files", options->files, "Encrypted files")->required();
  command->add_option("-C,--directory", options->destination, "Folder to decrypt into (created when missing)");
  AddKeySourceOptions(*command, options->key);
  AddReplaceOptions(*command, options->replace);
  command->callback([options] { RunDecrypt(*options); });
}
