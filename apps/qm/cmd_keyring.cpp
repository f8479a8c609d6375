// qm keyring list|export|import|delete|send|read-mail: the key rings through
// the library's key ring, exchange and mail operations.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>

#include <cstring>
#include <optional>

#include "cli_common.h"
#include "console/console_progress.h"
#include "json_output.h"
#include "commands.h"
#include "key_rings.h"
#include "operations/key_listing.h"
#include "platform/file.h"
#include "platform/guid.h"
#include "platform/ui_port.h"
#include "platform/win_types.h"

using namespace qmcli;

namespace {

// The capacity handed to ReadKeyMail when the mailbox is searched.
constexpr uint32_t kMailCapacity = 1024;

// The key's creation time is converted from its stored form to Unix seconds, and the nanoseconds
// are dropped. It is formatted in UTC as YYYY-MM-DDTHH:MM:SSZ, 20 characters plus the terminator
// in a 32-byte buffer.
std::string CreationText(const CAsymmKey& key) {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  qm::platform::UnixFromFileTime(key.GetCreationTime(), &seconds, &nanoseconds);
  const time_t when = time_t(seconds);
  tm parts{};
  char text[32] = {};
  // "?" stands in when gmtime_r cannot break the seconds down, or when strftime returns 0 because
  // nothing fit.
  if (!::gmtime_r(&when, &parts) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts)) return "?";
  return text;
}

// "name <email>", as the terminal may show it.
std::string Who(const CAsymmKey& key) {
  // A null name or e-mail becomes an empty string, so a key with neither shows as " <>".
  return qm::console::PrintableText(key.GetUserName() ? key.GetUserName() : "") + " <" +
         qm::console::PrintableText(key.GetEmail() ? key.GetEmail() : "") + ">";
}

// An existing file is replaced only after a yes on the terminal or with --force.
void CheckOutput(const std::string& output, bool force) {
  // With --force, or when nothing exists at the path, the caller goes on without a question.
  if (force || !qm::platform::PathExists(output)) return;
  // The question is asked only when standard input and standard error are both terminals. A "no"
  // throws Failure; without a terminal the error and a --force hint are printed, and the command
  // exits with kExitFailure.
  if (::isatty(0) == 1 && ::isatty(2) == 1) {
    const std::string question = qm::console::PrintableText(output) + " exists already. Replace it?";
    if (qm::platform::Ui().MessageBox(nullptr, question, "qm", MB_YESNO | MB_ICONQUESTION) == IDYES) return;
    throw Failure(output + " was kept; nothing was written");
  }
  PrintError(output + " exists already; nothing was written");
  PrintHint("pass --force to replace it");
  throw ExitStatus(kExitFailure);
}

// One key as the listings and the import show it, with its fingerprint line
// when there is one.
std::string KeyLines(const CAsymmKey& key, const std::string& fingerprint) {
  // One line per key: ID, creation time, key size in bits, and "name <email>", separated by two
  // spaces.
  std::string text = KeyIdText(key) + "  " + CreationText(key) + "  " + std::to_string(key.GetKeySize()) + "  " +
                     Who(key) + "\n";
  if (!fingerprint.empty()) text += "    fingerprint " + fingerprint + "\n";
  return text;
}

// Adds the keys whose IDs the public key ring does not hold yet, showing each
// key read with its fingerprint so it can be checked with its owner.
void AddNewKeys(const std::vector<CAsymmKey*>& keys) {
  // A ring that cannot be read, or is damaged, is refused here before any
  // key is shown as imported.
  const qm::ops::Outcome outcome = qm::ops::AddNewPublicKeys(keys);
  // On a failed add the command ends here, so keys are printed only once the ring has taken them.
  // Every key read is printed, skipped ones included.
  EndWithKeyOutcome(outcome, "cannot add the key");
  for (const CAsymmKey* key : keys) std::cout << KeyLines(*key, Fingerprint(*key));
  // done counts the keys added; skipped counts those whose IDs the ring already held.
  std::cout << "Imported " << outcome.done << " key(s), skipped " << outcome.skipped << " already present\n";
}

// A private record holds its key protected by a password; its fingerprint is
// the one of its public half, found by the key ID in the public ring.
std::string FingerprintOf(const CAsymmKey& key, bool isPrivate, const std::vector<CAsymmKey*>& publicKeys) {
  // For a private key, the public keys are searched linearly for one whose first kKeyIdSize ID
  // bytes match. An empty result means no fingerprint line in text output and null in JSON.
  if (!isPrivate) return Fingerprint(key);
  for (const CAsymmKey* other : publicKeys)
    if (std::memcmp(other->GetKeyIDPbyte(), key.GetKeyIDPbyte(), CAsymmKey::kKeyIdSize) == 0)
      return Fingerprint(*other);
  return "";
}

void List(bool isPrivate, bool json) {
  // The snapshot of the ring being listed is taken first, so a failure to read it ends the command
  // before anything is printed.
  KeyRingSnapshot ring(isPrivate);
  std::optional<KeyRingSnapshot> publicRing;
  if (isPrivate) {
    try {
      // The public ring is only a source of fingerprints, so a Failure reading it is swallowed and
      // publicRing stays empty.
      publicRing.emplace(false);
    } catch (const Failure&) {
      // Without a readable public ring the private keys are listed without fingerprints.
    }
  }
  // An empty vector gives publicKeys something to bind to when there is no public ring.
  const std::vector<CAsymmKey*> none;
  const std::vector<CAsymmKey*>& publicKeys = publicRing ? publicRing->Records() : none;
  nlohmann::json document = nlohmann::json::array();
  // Text lines are collected and written in one piece after every record has been formatted.
  std::ostringstream out;
  for (const CAsymmKey* key : ring.Records()) {
    const std::string fingerprint = FingerprintOf(*key, isPrivate, publicKeys);
    if (json) {
      // Null name or e-mail fields become empty strings, while a missing fingerprint becomes JSON
      // null. bits is a number and created uses the same text as the listing.
      document.push_back({{"id", KeyIdText(*key)},
                          {"fingerprint", fingerprint.empty() ? nlohmann::json() : nlohmann::json(fingerprint)},
                          {"name", key->GetUserName() ? key->GetUserName() : ""},
                          {"email", key->GetEmail() ? key->GetEmail() : ""},
                          {"created", CreationText(*key)},
                          {"bits", key->GetKeySize()}});
    } else {
      out << KeyLines(*key, fingerprint);
    }
  }
  if (json)
    PrintJson(document);
  else
    std::cout << out.str();
}

void ExportPrivate(const std::string& keyId, const std::string& output, bool force) {
  // A private key backup is never written to standard output: an empty -o or "-" is a usage error
  // raised before any ring is read.
  if (output.empty() || output == "-")
    throw UsageError("a private key backup is written to a file: give it with -o");
  KeyRingSnapshot ring(true);
  const CAsymmKey& key = FindKey(ring.Records(), keyId);
  CheckOutput(output, force);
  // CheckOutput ended the command unless the user may replace the file.
  EndWithKeyOutcome(qm::ops::BackUpPrivateKey(key, output, true), "cannot write " + output);
  std::cout << "Wrote private key " << KeyIdText(key) << " to " << qm::console::PrintableText(output)
            << "; it stays protected by its password\n";
}

void Export(const std::string& keyId, const std::string& output, bool force) {
  KeyRingSnapshot ring(false);
  // An empty -o and "-" both mean standard output. Then no existing-file check is made, and
  // ExportPublicKey gets an empty path and fills text instead of a file.
  const bool toStdout = output.empty() || output == "-";
  if (!toStdout) CheckOutput(output, force);
  std::string text;
  const qm::ops::Outcome outcome =
      qm::ops::ExportPublicKey(FindKey(ring.Records(), keyId), toStdout ? std::string() : output, text);
  EndWithKeyOutcome(outcome, "cannot write " + output);
  if (toStdout) std::cout << text;
}

// A private key cannot be made again: its removal is confirmed on the
// terminal, or asked for with --force.
void ConfirmPrivateDelete(const CAsymmKey& key) {
  // Without a terminal on both standard input and standard error nothing is asked: the command
  // ends with an error, and a hint names --force and a backup first.
  if (::isatty(0) != 1 || ::isatty(2) != 1) {
    PrintError("deleting private key " + KeyIdText(key) + " needs a yes on the terminal; nothing was deleted");
    PrintHint("pass --force to delete it without asking; 'qm keyring export --private' makes a backup first");
    throw ExitStatus(kExitFailure);
  }
  const std::string question = "Delete private key " + KeyIdText(key) + " " + qm::console::PrintableText(key.GetUserName() ? key.GetUserName() : "") +
                               "? Files encrypted to it can then no longer be decrypted";
  // Any answer but yes ends the command with nothing deleted.
  if (qm::platform::Ui().MessageBox(nullptr, question, "qm", MB_YESNO | MB_ICONWARNING) != IDYES)
    throw Failure("nothing was deleted");
}

void Delete(const std::string& keyId, bool isPrivate, bool force) {
  KeyRingSnapshot ring(isPrivate);
  const CAsymmKey& key = FindKey(ring.Records(), keyId);
  // A public key is removed without any question; a private one needs the terminal's yes unless
  // --force was given.
  if (isPrivate && !force) ConfirmPrivateDelete(key);
  using qm::pubkey::KeyRing;
  EndWithKeyOutcome(qm::ops::DeleteKey(isPrivate ? KeyRing::Private : KeyRing::Public, key), "");
  std::cout << "Deleted " << (isPrivate ? "private" : "public") << " key " << KeyIdText(key) << "\n";
}

void Send(const std::string& keyId) {
  KeyRingSnapshot ring(false);
  const CAsymmKey& key = FindKey(ring.Records(), keyId);
  // The key found in the public ring snapshot is passed on as a CPublicKey, and the command ends
  // here if the mail program refused the message.
  EndWithKeyOutcome(qm::ops::SendPublicKey(static_cast<const CPublicKey&>(key)),
                    "the mail program did not take the message");
  std::cout << "Handed key " << KeyIdText(key) << " to the mail program\n";
}

void Import(const std::string& path, bool isPrivate) {
  if (isPrivate) {
    // A private backup goes to the library by path. The counts printed are keys added and those
    // whose IDs were already present.
    const qm::ops::Outcome outcome = qm::ops::ImportPrivateKeys(path);
    EndWithKeyOutcome(outcome, "cannot read " + path);
    std::cout << "Imported " << outcome.done << " private key(s), skipped " << outcome.skipped
              << " already present\n";
    return;
  }
  qm::ops::KeyRecords keys;
  // The file's armored keys are read before the public ring is touched, and a failure to read the
  // file ends the command with its own message.
  EndWithKeyOutcome(qm::ops::ReadKeyFile(path, keys), "cannot read the key ring");
  // A ring that cannot be read is said to be one before anything else.
  { KeyRingSnapshot ring(false); }
  // A readable file with no armored public key is a failure rather than an import of zero keys.
  if (keys.records.empty()) throw Failure(path + " holds no armored public key");
  AddNewKeys(keys.records);
}

void ReadMail(bool import) {
  qm::ops::KeyRecords found;
  // Keys found in the mailbox are listed without fingerprints. With --import, AddNewKeys then
  // prints them again with their fingerprints and the counts.
  EndWithKeyOutcome(qm::ops::ReadKeyMail(kMailCapacity, found), "cannot read the mail");
  for (const CAsymmKey* record : found.records)
    std::cout << KeyIdText(*record) << "  " << CreationText(*record) << "  " << Who(*record) << "\n";
  if (found.records.empty()) std::cout << "No public keys found in the mailbox\n";
  // Without --import the keys are only shown; the ring is not touched.
  if (!import) return;
  AddNewKeys(found.records);
}

}  // namespace

void AddKeyringCommands(CLI::App& app) {
  CLI::App* keyring = app.add_subcommand("keyring", "List, exchange and remove the keys of the key rings");
  // 'qm keyring' alone is a usage error: one subcommand must follow.
  keyring->require_subcommand(1);
  const std::string idHelp =
      "Key ID as a GUID, a unique prefix of it, a unique e-mail address, or the key's whole fingerprint";

  auto* list = keyring->add_subcommand("list", "List the keys of the public (or private) key ring");
  // Each flag's storage is a shared_ptr captured by value in its callback, so the values CLI11
  // writes stay alive after this function returns.
  auto listPrivate = std::make_shared<bool>(false);
  auto listJson = std::make_shared<bool>(false);
  list->add_flag("--private", *listPrivate, "List the private key ring");
  list->add_flag("--json", *listJson, "Print JSON");
  list->callback([=] { List(*listPrivate, *listJson); });

  auto* exportCmd = keyring->add_subcommand(
      "export", "Print a public key as armored text; with --private write a backup of a private key to -o FILE");
  auto exportId = std::make_shared<std::string>();
  auto exportOut = std::make_shared<std::string>();
  auto exportPrivate = std::make_shared<bool>(false);
  auto exportForce = std::make_shared<bool>(false);
  exportCmd->add_option("KEYID", *exportId, idHelp)->required();
  exportCmd->add_option("-o,--output", *exportOut, "Write to FILE instead of standard output");
  exportCmd->add_flag("--private", *exportPrivate,
                      "Back up the private key as stored, still protected by its password (owner-only file)");
  exportCmd->add_flag("-f,--force", *exportForce, "Replace an existing FILE without asking");
  // --private selects the backup path, which requires -o FILE; --force is passed on either way and
  // only matters when FILE already exists.
  exportCmd->callback([=] {
    if (*exportPrivate)
      ExportPrivate(*exportId, *exportOut, *exportForce);
    else
      Export(*exportId, *exportOut, *exportForce);
  });

  auto* importCmd = keyring->add_subcommand(
      "import", "Add every armored public key of a text file; with --private the keys of a private key backup");
  auto importPath = std::make_shared<std::string>();
  auto importPrivate = std::make_shared<bool>(false);
  importCmd->add_option("FILE", *importPath, "Text file with armored public keys, or a private key backup")
      ->required();
  importCmd->add_flag("--private", *importPrivate, "Read a backup made by 'qm keyring export --private'");
  importCmd->callback([=] { Import(*importPath, *importPrivate); });

  auto* deleteCmd = keyring->add_subcommand("delete", "Remove a key from the public (or private) key ring");
  auto deleteId = std::make_shared<std::string>();
  deleteCmd->add_option("KEYID", *deleteId, idHelp)->required();
  auto deletePrivate = std::make_shared<bool>(false);
  auto deleteForce = std::make_shared<bool>(false);
  deleteCmd->add_flag("--private", *deletePrivate, "Remove it from the private key ring (asked on the terminal)");
  // --force is read only together with --private: deleting a public key never asks.
  deleteCmd->add_flag("-f,--force", *deleteForce, "Remove a private key without asking");
  deleteCmd->callback([=] { Delete(*deleteId, *deletePrivate, *deleteForce); });

  auto* send = keyring->add_subcommand("send", "Open the mail program with a public key in a new message");
  auto sendId = std::make_shared<std::string>();
  send->add_option("KEYID", *sendId, idHelp)->required();
  send->callback([=] { Send(*sendId); });

  auto* readMail = keyring->add_subcommand("read-mail", "Find armored public keys in the local mailbox");
  auto readImport = std::make_shared<bool>(false);
  readMail->add_flag("--import", *readImport, "Add the keys found to the public key ring");
  readMail->callback([=] { ReadMail(*readImport); });
}
