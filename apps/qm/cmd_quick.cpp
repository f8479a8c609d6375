// qm quick: Quick Encrypt from the command line, into the folder of the
// first file or the destination "Quick Item N", with the keys and naming of
// the Quick Encrypt settings.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands.h"
#include "file_progress.h"
#include "key_source.h"
#include "outcome_print.h"
#include "quick/quick_encrypt.h"

using namespace qmcli;

namespace {

// The dispatcher reaches "Quick Item 1" to "Quick Item 16"; so does qm.
constexpr int kLastReachableItem = 16;

struct QuickOptions {
  std::vector<std::string> files;
  int item = 0;
  std::string keyFile;
  std::string passphraseFile;
  int passphraseFd = -1;
};

// An archive destination's secret from the options; without them the
// terminal is asked (through the console port).
qm::ops::KeyQuestion ArchiveKeyFromOptions(const QuickOptions& options) {
  if (options.keyFile.empty() && options.passphraseFile.empty() && options.passphraseFd < 0) return {};
  return [&options](bool, const std::string&, qm::ops::KeyMaterial& key) {
    if (!options.keyFile.empty()) {
      key.kind = qm::crypto::KeyKind::KeyFile;
      return key.bytes.Assign(options.keyFile);
    }
    key.kind = qm::crypto::KeyKind::Passphrase;
    return ReadPassphraseOption(options.passphraseFile, options.passphraseFd, key.bytes);
  };
}

void RunQuick(const QuickOptions& options) {
  qm::quick::QuickRequest request;
  request.paths = options.files;
  request.command = qm::quick::kFolderOfFirstCommand + options.item;
  request.askArchiveKey = ArchiveKeyFromOptions(options);
  std::optional<FileProgress> progress;
  request.progress = &progress.emplace().Sink();
  qm::ops::Outcome outcome = qm::quick::QuickEncrypt(request);
  progress.reset();
  // The question about a missing destination or key folder has been shown.
  if (outcome.reported) throw Failure("nothing was encrypted");
  if (outcome.status == qm::ops::Status::Cancelled && !outcome.failure) throw Failure("Operation canceled.");
  EndWith(outcome);
  if (outcome.skipped != 0)
    throw Failure(std::to_string(outcome.skipped) + " file(s) kept as they were, not encrypted");
}

}  // namespace

void AddQuickCommand(CLI::App& app) {
  auto options = std::make_shared<QuickOptions>();
  CLI::App* command = app.add_subcommand(
      "quick",
      "Quick Encrypt: encrypt files into the folder of the first one, or with --to N into the destination "
      "\"Quick Item N\" (a folder or an archive; see 'qm config list --quick'). Keys come from the Quick Encrypt "
      "settings: the session key, or new keys stored in the KEY FOLDER");
  command->add_option("files", options->files, "Files or folders to encrypt")->required();
  command->add_option("--to", options->item, "The destination \"Quick Item N\"")
      ->check(CLI::Range(1, kLastReachableItem));
  CLI::Option* keyFile =
      command->add_option("-k,--key-file", options->keyFile, "An archive destination's key file");
  CLI::Option* passphraseFile = command->add_option(
      "--passphrase-file", options->passphraseFile, "An archive destination's passphrase: the first line of FILE");
  CLI::Option* passphraseFd = command->add_option(
      "--passphrase-fd", options->passphraseFd, "An archive destination's passphrase: the first line read from N");
  keyFile->excludes(passphraseFile)->excludes(passphraseFd);
  passphraseFile->excludes(passphraseFd);
  command->callback([options] { RunQuick(*options); });
}
