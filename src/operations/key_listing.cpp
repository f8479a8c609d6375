/*
 * Builds the person-facing view of the keys: it joins the public and private rings by key ID,
 * works out a SHA-256 fingerprint for each public key, reads armored keys from text held in
 * memory, and writes private-key backups. ListKeys reads both rings into the listing's own
 * KeyRecords, so the entries' pointers stay valid as long as the KeyListing lives.
 * BackUpPrivateKey creates a new file directly, but replaces an existing one only through a
 * temporary file that is committed after the record is written.
 */
#include "operations/key_listing.h"

#include <cryptopp/sha.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/file.h"
#include "platform/guid.h"
#include "platform/temp_output.h"
#include "pubkey/key_exchange.h"
#include "pubkey/pubkey_exports.h"

namespace qm::ops {

namespace {

// Size of the error buffer handed to the importer; its text becomes a Failed outcome's message.
constexpr uint32_t kMessageRoom = 1024;

Outcome FailedWith(const std::string& text) {
  Outcome outcome;
  outcome.status = Status::Failed;
  outcome.text = text;
  return outcome;
}

// The raw ID bytes serve as the map key, so IDs are compared byte for byte.
std::string IdBytes(const CAsymmKey& key) {
  return std::string(reinterpret_cast<const char*>(key.GetKeyIDPbyte()), CAsymmKey::kKeyIdSize);
}

}  // namespace

std::string KeyFingerprint(const CAsymmKey& key) {
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, key.GetKey(), key.GetKeyLen());
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < sizeof digest; ++i) {
    // A space goes before every even byte after the first, giving four hex digits per group: bytes
    // 0x1A 0x2B 0x3C give "1A2B 3C", and 32 bytes give 16 groups, 79 characters.
    if (i && i % 2 == 0) text += ' ';
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

std::string KeyIdText(const CAsymmKey& key) { return platform::GuidToString(key.GetKeyIDGuid()); }

Outcome ListKeys(KeyListing& out) {
  out.keys.clear();
  Outcome publicRead = ReadKeyRing(pubkey::KeyRing::Public, out.publicRing);
  out.privateRead = ReadKeyRing(pubkey::KeyRing::Private, out.privateRing);
  std::map<std::string, size_t> byId;
  // byId maps each ID to its index in out.keys, so a private key can find its public half.
  for (const CAsymmKey* key : out.publicRing.records) {
    // A ring may hold one key twice; the list shows it once.
    if (!byId.emplace(IdBytes(*key), out.keys.size()).second) continue;
    out.keys.push_back({key, nullptr, KeyFingerprint(*key)});
  }
  for (const CAsymmKey* key : out.privateRing.records) {
    const auto found = byId.find(IdBytes(*key));
    if (found == byId.end()) {
      byId.emplace(IdBytes(*key), out.keys.size());
      out.keys.push_back({nullptr, key, ""});
    } else if (!out.keys[found->second].privateKey) {
      out.keys[found->second].privateKey = key;
    }
  }
  // The private ring's result stays in privateRead, so its failure does not fail the listing.
  return publicRead;
}

Outcome ReadKeyText(const std::string& text, KeyRecords& out) {
  // Every key of the text fits: each takes far more than one byte of it.
  const uint32_t capacity = uint32_t(text.size() / 64 + 1);
  out.heap = std::make_unique<QMHeap>();
  out.records.assign(capacity, nullptr);
  QMKeyVector keys{out.records.data(), capacity};
  char err[kMessageRoom] = {};
  const int32_t count = pubkey::ImportKeyText(text, out.heap.get(), &keys, err, sizeof err);
  if (count < 0) {
    out.records.clear();
    return FailedWith(err);
  }
  // Shrinks the slots to the keys actually read; the heap that owns them stays in out.
  out.records.resize(size_t(count));
  Outcome outcome;
  outcome.done = unsigned(count);
  return outcome;
}

Outcome BackUpPrivateKey(const CAsymmKey& key, const std::string& output, bool replace) {
  // When nothing stands there, ExportPrivateKey creates the file new.
  if (!platform::PathExists(output)) return ExportPrivateKey(key, output);
  if (!replace) return FailedWith(output + " exists already; nothing was written");
  // The old backup stays until the new one is whole: it may be the only
  // copy of the key left if this write fails.
  platform::TempOutput temp(output);
  if (!temp.IsOpen()) return FailedWith("cannot replace " + output + ": " + std::strerror(errno));
  // Called before any key bytes reach the temporary file.
  temp.KeepPrivate();
  // The handle is closed so that AppendKeyRecord can open the temporary path itself; OpenExisting
  // needs the file that TempOutput already created.
  temp.File().Close();
  Outcome written = Attempt([&] {
    pubkey::AppendKeyRecord(key, temp.TempPath(), platform::Disposition::OpenExisting, pubkey::KeyRing::Private);
  });
  if (!written.Ok()) return written;
  // Commit puts the finished temporary file at output; errno supplies the reason when it cannot.
  if (!temp.Commit()) return FailedWith("cannot replace " + output + ": " + std::strerror(errno));
  return written;
}

}  // namespace qm::ops
