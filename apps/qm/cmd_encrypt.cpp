// qm encrypt: files into encrypted files (.qmp) or one new archive (.qma).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "console/console_ui.h"
#include "commands.h"
#include "existing_outputs.h"
#include "entry_names.h"
#include "file_progress.h"
#include "key_source.h"
#include "operands.h"
#include "pipe_spool.h"
#include "operations/file_operations.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"

using namespace qmcli;

namespace {

struct EncryptOptions {
  std::vector<std::string> files;
  std::string output;
  bool archive = false;
  bool compress = false;
  bool wipe = false;
  CLI::Option* compressOption = nullptr;
  CipherOptions cipher;
  KeySourceOptions key;
  ReplaceOptions replace;
};

std::string DefaultOutput(const std::string& file) {
  return qmmisc::WithKindExtension(file, qmmisc::kEncryptedFile, qmmisc::ExtensionUse::Append);
}

// The output path, folder or archive the run writes to.
std::string TargetOf(const EncryptOptions& options, int fileCount) {
  if (options.archive) {
    if (options.output.empty()) throw UsageError("--archive needs the archive's path in -o");
    return options.output;
  }
  if (fileCount == 1) return options.output.empty() ? DefaultOutput(options.files.front()) : options.output;
  if (!options.output.empty() && !qm::platform::FolderExists(options.output))
    throw Failure("with several files -o names a folder, and " + options.output + " is none");
  return options.output;
}

// The name an encrypted file made from standard input records as its
// original: the output's name without ".qmp", so `qm decrypt dir.tar.qmp`
// gives dir.tar; "stdin" when the output has no such name.
std::string RecordedName(const std::string& output) {
  const std::string name = output.substr(qm::platform::NameStartAsWritten(output));
  const std::string extension = ".qmp";
  if (name.size() > extension.size() && name.ends_with(extension) && name != "-" + extension)
    return name.substr(0, name.size() - extension.size());
  return "stdin";
}

void RunEncrypt(const EncryptOptions& given) {
  EncryptOptions options = given;
  options.files = ExpandPatterns(options.files, "; nothing was encrypted");
  const bool fromStdin = std::find(options.files.begin(), options.files.end(), "-") != options.files.end();
  if (fromStdin && options.files.size() > 1) throw UsageError("'-' (standard input) must be the only file");
  const bool toStdout = options.output == "-" || (fromStdin && options.output.empty());
  if ((fromStdin || toStdout) && options.archive)
    throw UsageError("--archive takes neither standard input nor standard output");
  if (fromStdin && options.wipe) throw UsageError("--wipe has no file to wipe when reading standard input");
  if (toStdout && options.files.size() > 1) throw UsageError("-o - takes one file");
  if (toStdout && StdoutIsTerminal())
    throw Failure("encrypted data is not written to a terminal; redirect standard output or name a file with -o");
  // Standard input goes straight into the encryption: its plain text never
  // touches the disk.
  std::optional<PrivateFolder> folder;
  if (toStdout) folder.emplace();
  if (fromStdin) {
    options.files = {RecordedName(toStdout ? std::string() : options.output)};
    qm::console::ShowPathAs(options.files.front(), "standard input");
  }
  if (toStdout) {
    options.output = folder->File("stdout.qmp");
    qm::console::ShowPathAs(options.output, "standard output");
  }

  qm::ops::EncryptRequest request;
  request.paths = options.files;
  if (fromStdin) request.sourceStream = STDIN_FILENO;
  // Without --wipe the "WIPE" setting decides.
  if (options.wipe) request.wipeOriginals = true;
  request.systemPathLimits = true;
  std::optional<KeySource> key;
  std::optional<FileProgress> progress;
  // The configuration store gives what the command line leaves open; the
  // archive choice is the command line's alone. The passphrase is asked
  // only once the sources and the output are known to be good.
  request.prepare = [&](const qm::ops::SourceSummary& sources, qm::ops::EncryptRequest& run) {
    run.algMode = ResolveCode(options.cipher);
    // A passphrase gives each separate file a salt, and so a key, of its own;
    // a key file's key and IV, and an archive's, are shared by all.
    if (options.archive || !options.key.keyFile.empty()) WarnAboutSharedKeyMode(run.algMode, false);
    if (options.compressOption->count()) run.compress = options.compress;
    run.output = TargetOf(options, int(sources.files));
    key.emplace(options.key, true, run.algMode);
    key->CopyTo(run.key);
    run.progress = &progress.emplace().Sink();
    return true;
  };
  // Encrypting into an existing archive would replace all of it.
  ExistingOutputs existing(options.replace,
                           options.archive ? "to add files to an existing archive, use 'qm archive add'" : "");
  request.existing = existing.Rule();
  if (options.archive) WarnAboutBackslashes(options.files);
  qm::ops::Outcome outcome =
      options.archive ? qm::ops::EncryptIntoArchive(request) : qm::ops::EncryptFiles(request);
  if (outcome.Ok() && progress) progress->Complete();
  progress.reset();  // ends the bar's line before anything else is printed
  if (existing.Refused()) existing.EndRun();
  if (outcome.status == qm::ops::Status::Refused) throw Failure("cannot read " + outcome.subject);
  outcome.Rethrow();
  if (outcome.status == qm::ops::Status::Cancelled) throw Failure("nothing was encrypted");
  existing.EndRun();
  if (toStdout && outcome.Ok()) MoveToStandardOutput(options.output);
}

}  // namespace

void AddEncryptCommand(CLI::App& app) {
  auto options = std::make_shared<EncryptOptions>();
  CLI::App* command = app.add_subcommand(
      "encrypt",
      "Encrypt files: one file into OUT (default FILE.qmp); several files into the folder OUT, where a folder's files keep its subfolders (default: beside "
      "each source); with --archive all of them into the new archive OUT. '-' as FILE reads standard input and "
      "-o - writes standard output (never a terminal), through a private temporary copy of the encrypted data. Without -k, "
      "--passphrase-file or --passphrase-fd the passphrase is asked twice on the terminal");
  command->add_option("files", options->files, "Files, folders (with everything below them) or quoted patterns such as 'dir/*.txt'; - for standard input")->required();
  command->add_option("-o,--output", options->output,
                      "Output file, folder or archive; - for standard output (the default for standard input)");
  command->add_flag("--archive", options->archive, "Encrypt every file into one archive with its folder");
  options->compressOption = command->add_flag("--compress,!--no-compress", options->compress,
                                              "Compress before encrypting (default: the COMPRESS setting)");
  command->add_flag("--wipe", options->wipe,
                    "Wipe each source once its encrypted copy is complete (default: the WIPE setting)");
  AddCipherOptions(*command, options->cipher, true);
  AddKeySourceOptions(*command, options->key);
  AddReplaceOptions(*command, options->replace);
  command->callback([options] { RunEncrypt(*options); });
}
