// qm keypair generate: a new RSA key pair into both key rings. The
// passphrase comes from a file, a file descriptor or the terminal, never
// from the command line, and stays in a buffer that is wiped afterwards.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include <crypto++/secblock.h>

#include "cli_common.h"
#include "commands.h"
#include "platform/guid.h"
#include "console/terminal_secret.h"
#include "operations/keyring_ops.h"
#include "outcome_print.h"

using namespace qmcli;

namespace {

// The largest passphrase taken from a file or descriptor.
constexpr size_t kMaxPassphrase = 4096;

struct GenerateOptions {
  std::string name;
  std::string email;
  std::string passphraseFile;
  int passphraseFd = -1;
};

// Reads everything from `fd` into `secret` (zero-terminated), without the
// line end that closes the last line.
void ReadSecret(int fd, const std::string& what, CryptoPP::SecByteBlock& secret) {
  secret.CleanNew(kMaxPassphrase + 1);
  size_t size = 0;
  for (;;) {
    if (size == kMaxPassphrase) throw Failure("the passphrase in " + what + " is too long");
    const ssize_t n = ::read(fd, secret.data() + size, kMaxPassphrase - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure("cannot read the passphrase from " + what + ": " + std::strerror(errno));
    if (n == 0) break;
    size += size_t(n);
  }
  if (size && secret[size - 1] == '\n') --size;
  if (size && secret[size - 1] == '\r') --size;
  if (std::memchr(secret.data(), '\0', size)) throw Failure("the passphrase in " + what + " holds a zero byte");
  std::memset(secret.data() + size, 0, secret.size() - size);
}

void AskSecret(CryptoPP::SecByteBlock& secret) {
  qm::console::TerminalSecret terminal;
  if (!terminal.IsOpen())
    throw UsageError("no terminal to ask for the passphrase; use --passphrase-file or --passphrase-fd");
  qm::platform::Secret first, second;
  using Result = qm::console::TerminalSecret::Result;
  if (terminal.Read("Passphrase for the private key: ", first) != Result::Read ||
      terminal.Read("Repeat the passphrase: ", second) != Result::Read)
    throw Failure("no passphrase was entered");
  if (!(first == second)) throw Failure("the two passphrases differ");
  secret.CleanNew(first.size() + 1);
  std::memcpy(secret.data(), first.data(), first.size());
}

void Generate(const GenerateOptions& options) {
  if (options.name.empty()) throw UsageError("--name must not be empty");
  if (options.email.empty()) throw UsageError("--email must not be empty");
  CryptoPP::SecByteBlock passphrase;
  if (!options.passphraseFile.empty()) {
    const int fd = ::open(options.passphraseFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure("cannot open " + options.passphraseFile + ": " + std::strerror(errno));
    try {
      ReadSecret(fd, options.passphraseFile, passphrase);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  } else if (options.passphraseFd >= 0) {
    ReadSecret(options.passphraseFd, "descriptor " + std::to_string(options.passphraseFd), passphrase);
  } else {
    AskSecret(passphrase);
  }
  qm::ops::KeyPairRequest request;
  request.name = options.name;
  request.email = options.email;
  // The secret holds more than any passphrase the key protection takes (300).
  if (!request.passphrase.Assign(reinterpret_cast<const char*>(passphrase.data())))
    throw Failure("the passphrase is too long");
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
                                    "Read the passphrase from FILE (a final line end is dropped)");
  auto* fd = generate->add_option("--passphrase-fd", options->passphraseFd,
                                  "Read the passphrase from open file descriptor N");
  file->excludes(fd);
  generate->callback([options] { Generate(*options); });
}
