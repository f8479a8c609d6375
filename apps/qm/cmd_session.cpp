// qm session set|status|clear: the session key manager from the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli_common.h"
#include "json_output.h"
#include "commands.h"
#include "config/qm_registry.h"
#include "config/value_names.h"
#include "key_source.h"
#include "platform/secret.h"
#include "platform/ui_port.h"
#include "quick/session_key.h"

using namespace qmcli;
using qm::quick::SecretKind;

namespace {

// The upper bound is checked both by the option's CLI11 range and again in RunSet.
constexpr unsigned kMaxMinutes = 1000;
constexpr unsigned kDefaultMinutes = 60;

struct SessionOptions {
  std::string keyFile;
  std::string passphraseFile;
  int passphraseFd = -1;
  // A value of 0 means the secret is held until it is cleared (see RunSet).
  unsigned minutes = kDefaultMinutes;
};

// 1 gives "1 minute" and 5 gives "5 minutes".
std::string Minutes(unsigned count) { return std::to_string(count) + (count == 1 ? " minute" : " minutes"); }

// A key file is its key ID followed by the key and IV bytes.
void ReadKeyFile(const std::string& path, qm::quick::KeyInfoBlock& block) {
  // O_CLOEXEC keeps the descriptor from passing into any child process.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure("cannot open the key file " + path + ": " + std::strerror(errno));
  qm::platform::Secret bytes;
  ssize_t got = 0;
  size_t total = 0;
  // Reads repeat until end of file, an error, or a full Secret of kCapacity bytes; with a full
  // buffer, no further read is made.
  while ((got = read(fd, bytes.data() + total, qm::platform::Secret::kCapacity - total)) > 0) {
    total += size_t(got);
    if (total == qm::platform::Secret::kCapacity) break;
  }
  close(fd);
  // After the loop, got is 0 at end of file and positive when the buffer filled, so only a
  // negative value means the read failed.
  if (got < 0) throw Failure("cannot read the key file " + path + ": " + std::strerror(errno));
  bytes.Resize(total);
  // The first 16 bytes are the key ID and the rest go to Fill as key material: a 48-byte file
  // gives a 16-byte ID and 32 bytes. A file of 16 bytes or fewer is rejected before Fill is
  // called.
  if (total <= 16 || !block.Fill(SecretKind::Key, bytes.data(), bytes.data() + 16, total - 16))
    throw Failure(path + " is not a key file");
}

void RunSet(const SessionOptions& options) {
  if (options.minutes > kMaxMinutes) throw UsageError("--minutes takes 0 to 1000");
  qm::quick::KeyInfoBlock block;
  SecretKind kind = SecretKind::Passphrase;
  if (!options.keyFile.empty()) {
    kind = SecretKind::Key;
    ReadKeyFile(options.keyFile, block);
  } else {
    qm::platform::Secret passphrase;
    // The passphrase file or descriptor is tried first; only when neither yields a passphrase is
    // the terminal asked.
    if (!ReadPassphraseOption(options.passphraseFile, options.passphraseFd, passphrase) &&
        !qm::platform::Ui().AskPassphrase("Session passphrase: ", true, passphrase))
      throw Failure("no passphrase was given; without a terminal use --key-file, --passphrase-file or "
                    "--passphrase-fd");
    if (passphrase.empty()) throw Failure("the session passphrase is empty");
    WarnAboutWeakPassphrase(passphrase);
    // A passphrase has no ID, so null is passed for it; Fill refuses one longer than
    // kMaxPassphrase.
    if (!block.Fill(kind, nullptr, passphrase.data(), passphrase.size()))
      throw Failure("the session passphrase is longer than " + std::to_string(qm::quick::kMaxPassphrase) + " bytes");
  }
  // The kind is passed as its byte value.
  if (!qm::quick::ApplySession(uint8_t(kind), block, options.minutes))
    throw Failure("the session key manager does not hold the secret");
  const std::string what = kind == SecretKind::Key ? "session key" : "session passphrase";
  // A minutes value of 0 is reported as held until cleared.
  if (options.minutes == 0)
    std::printf("The %s is held until it is cleared.\n", what.c_str());
  else
    std::printf("The %s is held for %s.\n", what.c_str(), Minutes(options.minutes).c_str());
}

void RunStatus(bool json) {
  qm::quick::ManagerStatus status;
  // An unreachable manager and a held kind of None both count as nothing held.
  const bool held = qm::quick::QueryManager(&status) && status.kind != SecretKind::None;
  const char* what = !held ? "none" : status.kind == SecretKind::Key ? "key" : "passphrase";
  if (json) {
    // remaining_seconds stays null for a held secret with no time-out, and also when nothing is
    // held.
    nlohmann::json document = {{"held", held}, {"kind", what}, {"remaining_seconds", nullptr}};
    if (held && status.remainingSeconds != 0) document["remaining_seconds"] = status.remainingSeconds;
    PrintJson(document);
  }
  // With --json, the object has already been printed, so a script gets both the JSON and exit
  // status 1 when nothing is held.
  if (!held) throw Failure("no session key or passphrase is held");
  if (json) return;
  if (status.remainingSeconds == 0)
    std::printf("session %s, no time-out\n", what);
  else
    std::printf("session %s, %s left\n", what, Minutes((status.remainingSeconds + 59) / 60).c_str());
}

void RunClear() {
  // The manager is queried only to choose the message; the clear is sent either way.
  const bool running = qm::quick::QueryManager();
  qm::quick::KeyInfoBlock none;
  // Kind 0 with an empty block and 0 minutes is the request that wipes the secret and ends the
  // manager.
  if (!qm::quick::ApplySession(0, none, 0)) throw Failure("the session key manager could not be stopped");
  std::printf(running ? "The session key or passphrase is cleared.\n" : "No session key or passphrase was held.\n");
}

}  // namespace

void AddSessionCommands(CLI::App& app) {
  CLI::App* group = app.add_subcommand(
      "session", "Keep a key or passphrase for the session in the session key manager, for --session");
  group->require_subcommand(1);

  auto options = std::make_shared<SessionOptions>();
  CLI::App* set = group->add_subcommand(
      "set",
      "Hold a key (--key-file) or a passphrase (--passphrase-file, --passphrase-fd, or asked twice on the terminal) "
      "for --session, starting the session key manager when it does not run");
  auto* keyFile = set->add_option("-k,--key-file", options->keyFile, "Key file (.qmk): a session key");
  auto* file = set->add_option("--passphrase-file", options->passphraseFile,
                               "Take the session passphrase from the first line of this file");
  auto* fd = set->add_option("--passphrase-fd", options->passphraseFd,
                             "Take the session passphrase from the first line read from this descriptor");
  keyFile->excludes(file)->excludes(fd);
  file->excludes(fd);
  set->add_option("--minutes", options->minutes,
                  "Wipe the secret after this many minutes, 0 for never (default " +
                      std::to_string(kDefaultMinutes) + ")")
      ->check(CLI::Range(0u, kMaxMinutes));
  set->callback([options] { RunSet(*options); });

  CLI::App* status = group->add_subcommand(
      "status", "Say whether a session key or passphrase is held and for how many minutes more (exit 1 when none)");
  // The flag's storage is shared with the callback so it outlives this function.
  auto statusJson = std::make_shared<bool>(false);
  status->add_flag("--json", *statusJson, "Print a JSON object: held, kind, remaining_seconds (null: no time-out)");
  status->callback([statusJson] { RunStatus(*statusJson); });

  CLI::App* clear = group->add_subcommand("clear", "Wipe the session key or passphrase and end the manager");
  clear->callback([] { RunClear(); });
}
