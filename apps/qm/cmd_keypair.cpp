// qm keypair generate: a new RSA key pair into both key rings. The
// passphrase comes from a file, a file descriptor or the terminal, never
// from the command line, and stays in a buffer that is wiped afterwards.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli_common.h"
#include "commands.h"
#include "console/terminal_secret.h"
#include "crypto/key_kind.h"
#include "key_source.h"
#include "operations/keyring_ops.h"
#include "outcome_print.h"
#include "platform/guid.h"

using namespace qmcli;

namespace {

struct GenerateOptions {
  std::string name;
  std::string email;
  std::string passphraseFile;
  int passphraseFd = -1;
};

void AskSecret(qm::platform::Secret& secret) {
  qm::console::TerminalSecret terminal;
  if (!terminal.IsOpen())
    throw UsageError("no terminal to ask for the passphrase; use --passphrase-file or --passphrase-fd");
  qm::platform::Secret first, second;
  using Result = qm::console::TerminalSecret::Result;
  if (terminal.Read("Passphrase for the private key: ", first) != Result::Read ||
      terminal.Read("Repeat the passphrase: ", second) != Result::Read)
    throw Failure("no passphrase was entered");
  if (!(first == second)) throw Failure("the two passphrases differ");
  secret.CopyFrom(first);
}

void Generate(const GenerateOptions& options) {
  if (options.name.empty()) throw UsageError("--name must not be empty");
  if (options.email.empty()) throw UsageError("--email must not be empty");
  qm::ops::KeyPairRequest request;
  if (!ReadPassphraseOption(options.passphraseFile, options.passphraseFd, request.passphrase))
    AskSecret(request.passphrase);
  // The library refuses an empty passphrase too, but only once asked to
  // generate: refused here, before the run is announced.
  if (request.passphrase.size() == 0) throw Failure(qm::crypto::kEnterPasswordText);
  WarnAboutWeakPassphrase(request.passphrase);
  request.name = options.name;
  request.email = options.email;
  std::cerr << "Generating a 2048-bit RSA key pair...\n";
  qm::ops::KeyPairOutcome outcome = qm::ops::GenerateKeyPair(request);
  EndWith(outcome);
  std::cout << "Generated key pair " << qm::platform::GuidToString(outcome.id) << " for " << options.name << " <"
            << options.email << ">\n";
}

}  // namespace

void AddKeypairCommands(CLI::App& app) {
  CLI::App* keypair = app.add_subcommand("keypair", "Make key pairs for public-key exchange");
  keypair->require_subcommand(1);
  auto options = std::make_shared<GenerateOptions>();
  CLI::App* generate = keypair->add_subcommand(
      "generate", "Generate an RSA key pair into the public and private key rings");
  generate->add_option("--name", options->name, "Owner's name")->required();
  generate->add_option("--email", options->email, "Owner's e-mail address")->required();
  auto* file = generate->add_option("--passphrase-file", options->passphraseFile,
                                    "Take the passphrase from the first line of this file");
  auto* fd = generate->add_option("--passphrase-fd", options->passphraseFd,
                                  "Take the passphrase from the first line read from this file descriptor");
  file->excludes(fd);
  generate->callback([options] { Generate(*options); });
}
