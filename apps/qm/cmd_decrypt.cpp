// qm decrypt: encrypted files (.qmp) back into their files.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "cli_common.h"
#include "console/console_ui.h"
#include "commands.h"
#include "console/console_progress.h"
#include "existing_outputs.h"
#include "file_needs_check.h"
#include "file_progress.h"
#include "key_source.h"
#include "operands.h"
#include "pipe_spool.h"
#include "operations/archive_ops.h"
#include "operations/file_needs.h"
#include "operations/file_operations.h"
#include "outcome_print.h"
#include "platform/qmmisc.h"
#include "platform/paths.h"

using namespace qmcli;

namespace {

struct DecryptOptions {
  std::vector<std::string> files;
  std::string destination;
  std::string output;
  KeySourceOptions key;
  ReplaceOptions replace;
};

bool AnySourceGiven(const KeySourceOptions& key) {
  return !key.keyFile.empty() || !key.passphraseFile.empty() || key.passphraseFd >= 0 || key.session;
}

// The one file a decryption left in `folder`.
std::string OnlyFileIn(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error)) found.push_back(entry.path().string());
  if (found.size() != 1) throw Failure("the decryption left no single file to hand on");
  return found.front();
}

// A public-key archive, opened with the private key's password, extracted
// whole into `folder`.
void ExtractPKArchive(const std::string& archive, const std::string& folder, const KeySourceOptions& keyOptions,
                      ExistingOutputs& existing) {
  const ArchiveKey key(archive, keyOptions);
  qm::ops::ExtractRequest request;
  request.archive = key.Path();
  key.CopyTo(request.key);
  request.all = true;
  request.destination = folder;
  request.removeIncomplete = true;
  request.existing = existing.Rule();
  qm::ops::ArchiveOutcome outcome;
  {
    FileProgress progress;
    request.progress = &progress.Sink();
    outcome = qm::ops::ExtractFromArchive(request);
    if (outcome.Ok()) progress.Complete();
  }
  if (existing.Refused()) existing.EndRun();
  EndWith(outcome);
}

// The public-key archives among `files` go to `pkArchives`; every other
// file is checked for the secret it needs before any is asked, and returned.
// `unsure` gets those whose first byte was not read as an entry's.
std::vector<std::string> SplitOffPKArchives(const std::vector<std::string>& files, const KeySourceOptions& key,
                                            std::vector<std::string>& pkArchives, std::vector<std::string>& unsure) {
  std::vector<std::string> rest;
  for (const std::string& path : files) {
    const qm::ops::FileFacts facts = qm::ops::ExamineFile(path);
    if (facts.need == qm::ops::FileNeed::PrivateKey) {
      pkArchives.push_back(path);
      continue;
    }
    RequireFittingSecret(facts, path, key, WithoutSource::AsksWhatFits);
    rest.push_back(path);
    if (facts.need != qm::ops::FileNeed::Passphrase && facts.need != qm::ops::FileNeed::KeyFile)
      unsure.push_back(path);
  }
  return rest;
}

void RunDecrypt(const DecryptOptions& given) {
  DecryptOptions options = given;
  const ExpandedOperands operands = ExpandOperands(given.files, FolderFiles::Encrypted, "; nothing was decrypted");
  options.files = operands.files;
  for (const std::string& archive : operands.archivesPassedOver)
    PrintHint("left alone: " + qm::console::PrintableText(archive) + ", an archive; 'qm archive extract' takes its files");
  const bool fromStdin = std::find(options.files.begin(), options.files.end(), "-") != options.files.end();
  if (fromStdin && options.files.size() > 1) throw UsageError("'-' (standard input) must be the only file");
  const bool toStdout = options.output == "-" || (fromStdin && options.output.empty());
  const bool toFile = !options.output.empty() && !toStdout;
  if ((toStdout || toFile) && options.files.size() > 1) throw UsageError("-o takes one encrypted file");
  if ((toStdout || toFile) && !options.destination.empty()) throw UsageError("-o and -C exclude each other");
  ExistingOutputs existing(options.replace);
  bool replaceOutput = false;
  if (toFile && std::filesystem::exists(std::filesystem::symlink_status(options.output))) {
    if (!existing.MayReplace(options.output)) {
      existing.EndRun();  // refused or kept: nothing is decrypted
      return;
    }
    replaceOutput = true;
  }

  // Standard input is spooled into a file that has no name, since the
  // checksum comes last. Standard output is handed plain bytes only once the
  // whole file has checked out, straight from the decryption: no plain byte
  // is written to any file. A plain file for -o FILE is made in a private
  // folder on the output's own file system and handed on by a rename.
  std::optional<PrivateFolder> outFolder;
  std::optional<StdinSpool> spool;
  qm::ops::DecryptRequest request;
  request.paths = options.files;
  request.destination = options.destination;
  request.removeIncomplete = true;
  if (fromStdin) {
    spool.emplace();
    request.paths = {spool->Path()};
    qm::console::ShowPathAs(request.paths.front(), "standard input");
  }
  if (toStdout) {
    // A reader that goes away ends the run with an error, not the process.
    ::signal(SIGPIPE, SIG_IGN);
    request.outputStream = ::dup(STDOUT_FILENO);
    if (request.outputStream < 0) throw Failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  if (toFile) {
    outFolder.emplace(qm::platform::FolderToOpen(options.output));
    request.destination = outFolder->Path();
    qm::console::ShowPathAs(outFolder->Path(), options.output, true);
  }
  // A public-key archive opens with the private key and is extracted whole;
  // every other file is checked for the secret it needs before any is asked.
  std::vector<std::string> pkArchives;
  // A file already read as an entry is not read again for the hint below.
  std::vector<std::string> unsure = request.paths;
  if (!fromStdin) {
    unsure.clear();
    request.paths = SplitOffPKArchives(options.files, options.key, pkArchives, unsure);
  }
  if (!pkArchives.empty() && toStdout)
    throw UsageError("a public-key archive is decrypted into files: name a folder with -C or a file with -o");
  for (const std::string& archive : pkArchives)
    ExtractPKArchive(archive,
                     toFile ? outFolder->Path() : !options.destination.empty() ? options.destination : qm::platform::FolderToOpen(archive),
                     options.key, existing);
  // A key named on the command line answers the one question; otherwise the
  // terminal is asked for a passphrase or a key file, as the file needs.
  std::unique_ptr<KeySource> key;
  if (AnySourceGiven(options.key) && !request.paths.empty()) {
    key = std::make_unique<KeySource>(options.key, false);
    request.askKey = [&key](bool, const std::string&, qm::ops::KeyMaterial& material) {
      key->CopyTo(material);
      return true;
    };
  }
  request.existing = existing.Rule();
  for (const std::string& path : unsure) HintWhenFormatIs(path, FileFormat::PKArchive);
  std::vector<std::string> archives;
  for (const std::string& path : request.paths)
    if (qmmisc::GetFileKind(path.c_str()) == qmmisc::kArchiveFile) archives.push_back(path);
  qm::ops::Outcome outcome;
  if (!request.paths.empty()) {
    FileProgress progress;
    request.progress = &progress.Sink();
    request.view = &progress.View();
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
  if (toFile) {
    const std::string made = OnlyFileIn(outFolder->Path());
    // link() never replaces: a file made at OUT meanwhile is kept, unless
    // replacing OUT was agreed to.
    const bool placed = replaceOutput ? ::rename(made.c_str(), options.output.c_str()) == 0
                                      : ::link(made.c_str(), options.output.c_str()) == 0;
    if (!placed) throw Failure("cannot create " + options.output + ": " + std::strerror(errno));
    if (!replaceOutput) ::unlink(made.c_str());
  }
}

}  // namespace

void AddDecryptCommand(CLI::App& app) {
  auto options = std::make_shared<DecryptOptions>();
  CLI::App* command = app.add_subcommand(
      "decrypt",
      "Decrypt encrypted files beside themselves or into DIR; a folder stands for every encrypted file (.qmp) "
      "below it. The passphrase or key is asked once and checked "
      "against the first file. '-' reads standard input and writes standard output unless -o names a file; "
      "the decrypted data is handed on only once its checksum has held");
  command->add_option("files", options->files, "Encrypted files, folders, or quoted patterns such as 'dir/*.qmp'; - for standard input")->required();
  command->add_option("-o,--output", options->output,
                      "Write the one file's decrypted data to OUT, or to standard output for -");
  command->add_option("-C,--directory", options->destination, "Folder to decrypt into (created when missing)");
  AddKeySourceOptions(*command, options->key);
  AddReplaceOptions(*command, options->replace);
  command->callback([options] { RunDecrypt(*options); });
}
