// qm keyring list|export|import|delete|send|read-mail: the key rings through
// the library's key ring, exchange and mail operations.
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
#include "platform/file.h"
#include "platform/guid.h"

using namespace qmcli;

namespace {

constexpr uint32_t kMailCapacity = 1024;

std::string CreationText(const CAsymmKey& key) {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  qm::platform::UnixFromFileTime(key.GetCreationTime(), &seconds, &nanoseconds);
  const time_t when = time_t(seconds);
  tm parts{};
  char text[32] = {};
  if (!::gmtime_r(&when, &parts) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts)) return "?";
  return text;
}

// One key as the listings and the import show it, with its fingerprint line
// when there is one.
std::string KeyLines(const CAsymmKey& key, const std::string& fingerprint) {
  std::string text = KeyIdText(key) + "  " + CreationText(key) + "  " + std::to_string(key.GetKeySize()) + "  " +
                     (key.GetUserName() ? key.GetUserName() : "") + " <" + (key.GetEmail() ? key.GetEmail() : "") +
                     ">\n";
  if (!fingerprint.empty()) text += "    fingerprint " + fingerprint + "\n";
  return qm::console::PrintableText(text);
}

// Adds the keys whose IDs the public key ring does not hold yet, showing each
// key read with its fingerprint so it can be checked with its owner.
void AddNewKeys(const std::vector<CAsymmKey*>& keys) {
  // Read first, so that a ring that cannot be read is said to be one.
  { KeyRingSnapshot ring(false); }
  const qm::ops::Outcome outcome = qm::ops::AddNewPublicKeys(keys);
  EndWithKeyOutcome(outcome, "cannot add the key");
  for (const CAsymmKey* key : keys) std::cout << KeyLines(*key, Fingerprint(*key));
  std::cout << "Imported " << outcome.done << " key(s), skipped " << outcome.skipped << " already present\n";
}

// A private record holds its key protected by a password; its fingerprint is
// the one of its public half, found by the key ID in the public ring.
std::string FingerprintOf(const CAsymmKey& key, bool isPrivate, const std::vector<CAsymmKey*>& publicKeys) {
  if (!isPrivate) return Fingerprint(key);
  for (const CAsymmKey* other : publicKeys)
    if (std::memcmp(other->GetKeyIDPbyte(), key.GetKeyIDPbyte(), CAsymmKey::kKeyIdSize) == 0)
      return Fingerprint(*other);
  return "";
}

void List(bool isPrivate, bool json) {
  KeyRingSnapshot ring(isPrivate);
  std::optional<KeyRingSnapshot> publicRing;
  if (isPrivate) {
    try {
      publicRing.emplace(false);
    } catch (const Failure&) {
      // Without a readable public ring the private keys are listed without fingerprints.
    }
  }
  const std::vector<CAsymmKey*> none;
  const std::vector<CAsymmKey*>& publicKeys = publicRing ? publicRing->Records() : none;
  nlohmann::json document = nlohmann::json::array();
  std::ostringstream out;
  for (const CAsymmKey* key : ring.Records()) {
    const std::string fingerprint = FingerprintOf(*key, isPrivate, publicKeys);
    if (json) {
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

void Export(const std::string& keyId, const std::string& output) {
  KeyRingSnapshot ring(false);
  const bool toStdout = output.empty() || output == "-";
  std::string text;
  const qm::ops::Outcome outcome =
      qm::ops::ExportPublicKey(FindKey(ring.Records(), keyId), toStdout ? std::string() : output, text);
  EndWithKeyOutcome(outcome, "cannot write " + output);
  if (toStdout) std::cout << text;
}

void Delete(const std::string& keyId, bool isPrivate) {
  KeyRingSnapshot ring(isPrivate);
  const CAsymmKey& key = FindKey(ring.Records(), keyId);
  using qm::pubkey::KeyRing;
  EndWithKeyOutcome(qm::ops::DeleteKey(isPrivate ? KeyRing::Private : KeyRing::Public, key), "");
  std::cout << "Deleted " << (isPrivate ? "private" : "public") << " key " << KeyIdText(key) << "\n";
}

void Send(const std::string& keyId) {
  KeyRingSnapshot ring(false);
  const CAsymmKey& key = FindKey(ring.Records(), keyId);
  EndWithKeyOutcome(qm::ops::SendPublicKey(static_cast<const CPublicKey&>(key)),
                    "the mail program did not take the message");
  std::cout << "Handed key " << KeyIdText(key) << " to the mail program\n";
}

void Import(const std::string& path) {
  qm::ops::KeyRecords keys;
  EndWithKeyOutcome(qm::ops::ReadKeyFile(path, keys), "cannot read the key ring");
  AddNewKeys(keys.records);
}

void ReadMail(bool import) {
  qm::ops::KeyRecords found;
  EndWithKeyOutcome(qm::ops::ReadKeyMail(kMailCapacity, found), "cannot read the mail");
  for (const CAsymmKey* record : found.records)
    std::cout << KeyIdText(*record) << "  " << CreationText(*record) << "  " << record->GetUserName() << " <"
              << record->GetEmail() << ">\n";
  if (found.records.empty()) std::cout << "No public keys found in the mailbox\n";
  if (!import) return;
  AddNewKeys(found.records);
}

}  // namespace

void AddKeyringCommands(CLI::App& app) {
  CLI::App* keyring = app.add_subcommand("keyring", "List, exchange and remove the keys of the key rings");
  keyring->require_subcommand(1);
  const std::string idHelp =
      "Key ID as a GUID, a unique prefix of it, a unique e-mail address, or the key's whole fingerprint";

  auto* list = keyring->add_subcommand("list", "List the keys of the public (or private) key ring");
  auto listPrivate = std::make_shared<bool>(false);
  auto listJson = std::make_shared<bool>(false);
  list->add_flag("--private", *listPrivate, "List the private key ring");
  list->add_flag("--json", *listJson, "Print JSON");
  list->callback([=] { List(*listPrivate, *listJson); });

  auto* exportCmd = keyring->add_subcommand("export", "Print a public key as armored text");
  auto exportId = std::make_shared<std::string>();
  auto exportOut = std::make_shared<std::string>();
  exportCmd->add_option("KEYID", *exportId, idHelp)->required();
  exportCmd->add_option("-o,--output", *exportOut, "Write to FILE instead of standard output");
  exportCmd->callback([=] { Export(*exportId, *exportOut); });

  auto* importCmd = keyring->add_subcommand("import", "Add every armored public key of a text file");
  auto importPath = std::make_shared<std::string>();
  importCmd->add_option("FILE", *importPath, "Text file with armored public keys")->required();
  importCmd->callback([=] { Import(*importPath); });

  auto* deleteCmd = keyring->add_subcommand("delete", "Remove a key from the public (or private) key ring");
  auto deleteId = std::make_shared<std::string>();
  deleteCmd->add_option("KEYID", *deleteId, idHelp)->required();
  auto deletePrivate = std::make_shared<bool>(false);
  deleteCmd->add_flag("--private", *deletePrivate, "Remove it from the private key ring");
  deleteCmd->callback([=] { Delete(*deleteId, *deletePrivate); });

  auto* send = keyring->add_subcommand("send", "Open the mail program with a public key in a new message");
  auto sendId = std::make_shared<std::string>();
  send->add_option("KEYID", *sendId, idHelp)->required();
  send->callback([=] { Send(*sendId); });

  auto* readMail = keyring->add_subcommand("read-mail", "Find armored public keys in the local mailbox");
  auto readImport = std::make_shared<bool>(false);
  readMail->add_flag("--import", *readImport, "Add the keys found to the public key ring");
  readMail->callback([=] { ReadMail(*readImport); });
}
