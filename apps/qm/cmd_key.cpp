// qm key generate|find: new random keys in key files, and the search for the
// key file that fits an encrypted file.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli_common.h"
#include "commands.h"
#include "console/console_progress.h"
#include "key_source.h"
#include "operations/key_operations.h"

using namespace qmcli;

namespace {

struct GenerateOptions {
  CipherOptions cipher;
  std::string path;
};

struct FindOptions {
  std::string folder;
  std::string file;
};

// Resolves the cipher choice through ResolveCode and asks the library to write a new key file at
// the given path. Any error the outcome carries is rethrown before anything is printed; on success
// the outcome's subject, the key ID by the footer's account, goes to standard output through
// PrintableText.
void Generate(const GenerateOptions& options) {
  qm::ops::Outcome outcome = qm::ops::GenerateKeyFile({ResolveCode(options.cipher), options.path});
  outcome.Rethrow();
  std::cout << qm::console::PrintableText(outcome.subject) << "\n";
}

// A search that runs without error but finds no fitting key file is still not Ok: its text, such
// as the file being encrypted with a passphrase or carrying no key ID, becomes the Failure that
// ends the command.
void Find(const FindOptions& options) {
  qm::ops::Outcome outcome = qm::ops::FindKeyFile({options.folder, options.file});
  outcome.Rethrow();
  if (!outcome.Ok()) throw Failure(outcome.text);
  std::cout << qm::console::PrintableText(outcome.subject) << "\n";
}

void AddGenerate(CLI::App& group) {
  // The options live in a shared_ptr so they outlive this function: CLI11 writes parsed values
  // into its fields, and the callback's copy of the pointer keeps them alive until it runs.
  auto options = std::make_shared<GenerateOptions>();
  CLI::App* command = group.add_subcommand("generate", "Write a new random key to a new key file");
  command->footer(
      "The key file holds the 16-byte key ID, the key and the IV, is readable by its owner only and is never "
      "replaced. Prints the key ID. Without --algorithm the MODE setting chooses the cipher; the MASH "
      "ITERATIONS setting sets the rounds of state gathering.");
  AddCipherOptions(*command, options->cipher, false);
  command->add_option("path", options->path, "The key file to create (.qmk)")->required();
  command->callback([options] { Generate(*options); });
}

void AddFind(CLI::App& group) {
  auto options = std::make_shared<FindOptions>();
  CLI::App* command =
      group.add_subcommand("find", "Find the key file in a folder that an encrypted file needs");
  command->footer(
      "Looks at the key files (*.qmk) in FOLDER for the one whose key ID FILE was encrypted with. Prints its "
      "path and exits 0; otherwise exits 1 saying why: FILE was encrypted with a passphrase, it carries no key "
      "ID, or no key file fits.");
  command->add_option("folder", options->folder, "Folder holding key files")->required();
  command->add_option("file", options->file, "The encrypted file or archive")->required();
  command->callback([options] { Find(*options); });
}

}  // namespace

void AddKeyCommands(CLI::App& app) {
  CLI::App* group = app.add_subcommand("key", "Make key files and find the one an encrypted file needs");
  // Exactly one of generate or find must follow, so 'qm key' alone is a usage error.
  group->require_subcommand(1);
  AddGenerate(*group);
  AddFind(*group);
}
