// qm quick: Quick Encrypt from the command line, into the folder of the
// first file or the destination "Quick Item N", with the keys and naming of
// the Quick Encrypt settings.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands.h"
#include "console/console_ui.h"
#include "file_progress.h"
#include "json_output.h"
#include "key_source.h"
#include "outcome_print.h"
#include "quick/quick_encrypt.h"

using namespace qmcli;

namespace {

// The Quick Encrypt operation serves every destination the settings hold;
// only the desktop's dispatcher stops at "Quick Item 16".
constexpr int kLastItem = qm::quick::kLastItem;

// An item of 0 means the folder of the first file; --to sets 1 to kLastItem. The key options
// answer only archive destinations.
struct QuickOptions {
  std::vector<std::string> files;
  int item = 0;
  std::string keyFile;
  std::string passphraseFile;
  int passphraseFd = -1;
  bool json = false;
};

// An archive destination's secret from the options; without them the
// terminal is asked (through the console port).
qm::ops::KeyQuestion ArchiveKeyFromOptions(const QuickOptions& options) {
  // With no secret option, the empty question is returned. The lambda captures options by
  // reference, which stays valid because RunQuick runs inside the callback that owns the shared
  // options.
  if (options.keyFile.empty() && options.passphraseFile.empty() && options.passphraseFd < 0) return {};
  // Both the flag and the name passed to the question are ignored, so the same secret answers
  // every archive destination asked about.
  return [&options](bool, const std::string&, qm::ops::KeyMaterial& key) {
    if (!options.keyFile.empty()) {
      key.kind = qm::crypto::KeyKind::KeyFile;
      // For a key file, the bytes carry the path given on the command line, not the file's
      // contents.
      return key.bytes.Assign(options.keyFile);
    }
    key.kind = qm::crypto::KeyKind::Passphrase;
    // The result of ReadPassphraseOption becomes the question's answer.
    return ReadPassphraseOption(options.passphraseFile, options.passphraseFd, key.bytes);
  };
}

std::string Shown(const std::string& path) { return qm::console::PrintableText(path); }

// What is missing and the one command that mends it; the desktop's question
// would offer Preferences, which a terminal cannot show.
void TellMissing(qm::quick::MissingSetting what, const std::string& path, int item) {
  using qm::quick::MissingSetting;
  // The item name is quoted so that the hints below can be pasted into a shell as they stand.
  const std::string destination = "\"" + qm::quick::ItemName(item) + "\"";
  switch (what) {
    case MissingSetting::KeyFolder:
      // An empty path means the KEY FOLDER setting is unset; a non-empty one means it is set but
      // names a folder that is absent.
      if (path.empty()) {
        PrintError("no folder for Quick Encrypt's new key files is set (the KEY FOLDER setting); nothing was encrypted");
        PrintHint("set one with: mkdir -p ~/quillmark-keys && qm config set \"KEY FOLDER\" ~/quillmark-keys");
      } else {
        PrintError("the folder for Quick Encrypt's new key files, " + Shown(path) +
                   " (the KEY FOLDER setting), does not exist; nothing was encrypted");
        PrintHint("create it with: mkdir -p '" + Shown(path) + "'; or name another with: qm config set \"KEY FOLDER\" DIR");
      }
      // The session-key alternative is offered in both key-folder cases.
      PrintHint("or use the session key instead: qm session set, then qm config set --quick \"USE SESSION KEY\" 1");
      return;
    case MissingSetting::DestinationFolder:
      PrintError("the destination " + destination + " names the folder " + Shown(path) +
                 ", which does not exist; nothing was encrypted");
      PrintHint("create it, or set another with: qm config set --quick " + destination + " DIR/");
      return;
    case MissingSetting::DestinationArchive:
      PrintError("the destination " + destination + " names the archive " + Shown(path) +
                 ", which does not exist; nothing was encrypted");
      PrintHint("create it with: qm archive add '" + Shown(path) + "' FILE; or set another with: qm config set --quick " +
                destination + " ARCHIVE.qma");
      return;
  }
}

// The outputs and the key files, where a script can find them.
void PrintMade(const qm::quick::QuickReport& report, bool json) {
  if (json) {
    nlohmann::json document = {{"outputs", report.outputs},
                               {"key_files", report.keyFiles},
                               {"session_key", report.sessionKey}};
    // An empty addedTo becomes JSON null rather than an empty string, so a script can test for
    // null.
    document["added_to"] = report.addedTo.empty() ? nlohmann::json() : nlohmann::json(report.addedTo);
    PrintJson(document);
    return;
  }
  // Text mode prints one line per output and per key file; the session key is named only when it
  // was used.
  for (const std::string& output : report.outputs) std::printf("encrypted: %s\n", Shown(output).c_str());
  if (!report.addedTo.empty()) std::printf("added to: %s\n", Shown(report.addedTo).c_str());
  for (const std::string& key : report.keyFiles) std::printf("key file: %s\n", Shown(key).c_str());
  if (report.sessionKey) std::printf("key: the session key\n");
}

void RunQuick(const QuickOptions& options) {
  qm::quick::QuickRequest request;
  request.paths = options.files;
  // The command is an offset from the folder-of-first command: --to 3 gives kFolderOfFirstCommand
  // + 3, and no --to gives the command itself.
  request.command = qm::quick::kFolderOfFirstCommand + options.item;
  request.askArchiveKey = ArchiveKeyFromOptions(options);
  request.missing = [&options](qm::quick::MissingSetting what, const std::string& path) {
    TellMissing(what, path, options.item);
  };
  qm::quick::QuickReport report;
  request.report = &report;
  // A hint is attached to the exact message the operation gives for an unset destination, naming
  // both forms the setting may take.
  if (options.item != 0) {
    const std::string item = qm::quick::ItemName(options.item);
    HintOnMessage("Cannot create or access: " + item,
                  "\"" + item + "\" is not set; set it with: qm config set --quick \"" + item +
                      "\" DIR/ (a folder) or ARCHIVE.qma (an existing archive)");
  }
  std::optional<FileProgress> progress;
  // The progress is held in an optional so it can be ended explicitly, before anything is printed.
  request.progress = &progress.emplace().Sink();
  qm::ops::Outcome outcome = qm::quick::QuickEncrypt(request);
  progress.reset();
  // What was made before a failure or a break stays, and is named.
  if (outcome.Ok() || !report.outputs.empty() || !report.addedTo.empty()) PrintMade(report, options.json);
  // The missing setting has been told.
  if (outcome.reported) throw ExitStatus(kExitFailure);
  // A cancellation that carries no failure gets a fixed message; one that carries a failure is
  // reported by EndWith.
  if (outcome.status == qm::ops::Status::Cancelled && !outcome.failure) throw Failure("Operation canceled.");
  EndWith(outcome);
  // Skipped files are counted only after EndWith found no error: 2 skipped gives "2 file(s) kept
  // as they were, not encrypted".
  if (outcome.skipped != 0)
    throw Failure(std::to_string(outcome.skipped) + " file(s) kept as they were, not encrypted");
}

}  // namespace

void AddQuickCommand(CLI::App& app) {
  auto options = std::make_shared<QuickOptions>();
  CLI::App* command = app.add_subcommand(
      "quick",
      "Quick Encrypt: encrypt files into the folder of the first one, or with --to N into the destination "
      "\"Quick Item N\" (a folder or an archive). Prints each output and each new key file");
  command->footer(
      "Set up with 'qm config':\n"
      "  qm config set \"KEY FOLDER\" DIR                 where new key files go (a main setting)\n"
      "  qm config set --quick \"Quick Item N\" DIR/      a destination folder, N 1-20\n"
      "  qm config set --quick \"Quick Item N\" A.qma     a destination archive (it must exist)\n"
      "  qm config set --quick \"NEW KEY\" 1              a new key file for every file, not one per run\n"
      "  qm config set --quick \"NAMING\" 1               key files named after the file, not the time\n"
      "  qm config set --quick \"USE SESSION KEY\" 1      the session key instead of new key files\n"
      "  qm config list --quick                          what is set now\n"
      "The desktop's menus reach \"Quick Item 1\" to \"Quick Item 16\"; qm quick reaches all 20.\n"
      "A missing setting is named with the command that sets it, and nothing is encrypted.");
  command->add_option("files", options->files, "Files or folders to encrypt")->required();
  // The range is checked only when --to is given, so the default 0 is not rejected by it.
  command->add_option("--to", options->item, "The destination \"Quick Item N\" (1-20)")
      ->check(CLI::Range(1, kLastItem));
  command->add_flag("--json", options->json,
                    "Print a JSON object: outputs, added_to, key_files, session_key");
  CLI::Option* keyFile =
      command->add_option("-k,--key-file", options->keyFile, "An archive destination's key file");
  CLI::Option* passphraseFile = command->add_option(
      "--passphrase-file", options->passphraseFile, "An archive destination's passphrase: the first line of FILE");
  CLI::Option* passphraseFd = command->add_option(
      "--passphrase-fd", options->passphraseFd, "An archive destination's passphrase: the first line read from N");
  // The key file, the passphrase file and the descriptor exclude one another in pairs, so at most
  // one secret source is given.
  keyFile->excludes(passphraseFile)->excludes(passphraseFd);
  passphraseFile->excludes(passphraseFd);
  command->callback([options] { RunQuick(*options); });
}
