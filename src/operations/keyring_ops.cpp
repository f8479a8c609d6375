/*
 * Runs the key-ring operations over the pubkey library. Each reader fills a KeyRecords whose fresh
 * heap owns every record it reads. Each adder first reads the ring it adds to, refuses that ring
 * when a record is damaged, and skips any key whose ID text is already present. The library
 * reports failure either as a negative count or false return with an error buffer, or as an
 * exception caught by Attempt, and both become Failed. When an add fails part-way, the outcome
 * keeps the done and skipped counts reached so far.
 */
#include "operations/keyring_ops.h"

#include <cstring>
#include <fstream>
#include <set>
#include <string_view>
#include <utility>

#include "platform/guid.h"
#include "platform/notices.h"
#include "pubkey/armor.h"
#include "pubkey/key_exchange.h"
#include "pubkey/key_ring.h"
#include "pubkey/pubkey_exports.h"

namespace qm::ops {

namespace {

// ReadAll's first room, doubled as needed: 256, 512, 1024, and so on.
constexpr uint32_t kFirstCapacity = 256;
constexpr uint32_t kMessageRoom = 1024;

Outcome FailedWith(const char* text) {
  Outcome outcome;
  outcome.status = Status::Failed;
  outcome.text = text;
  return outcome;
}

// Reads with a vector of growing room: a full vector may have left records
// out, so the read is repeated with twice the room.
template <typename Read>
Outcome ReadAll(KeyRecords& out, Read read) {
  // Example: a file with 300 keys fills all 256 slots on the first pass, then returns 300 with 512
  // slots and stops.
  for (uint32_t capacity = kFirstCapacity;; capacity *= 2) {
    // Each pass gets a fresh heap, so the records of a pass that ran out of room are dropped.
    out.heap = std::make_unique<QMHeap>();
    out.records.assign(capacity, nullptr);
    QMKeyVector keys{out.records.data(), capacity};
    char err[kMessageRoom] = {};
    const int32_t count = read(out.heap.get(), &keys, err);
    if (count < 0) {
      out.records.clear();
      return FailedWith(err);
    }
    // The loop also ends at 2^30 slots, keeping what was read there rather than doubling further.
    if (uint32_t(count) < capacity || capacity >= (1u << 30)) {
      out.records.resize(size_t(count));
      Outcome outcome;
      outcome.done = unsigned(count);
      return outcome;
    }
  }
}

// The ID as GUID text: the identity used to spot a key that is already held.
std::string IdOf(const CAsymmKey& key) { return platform::GuidToString(key.GetKeyIDGuid()); }

}  // namespace

namespace {

// The intact records of a configured ring, and the damaged ones in
// `out.damaged`, without a word about them; `path` is the ring's.
Outcome ReadRing(pubkey::KeyRing ring, KeyRecords& out, std::string& path) {
  // Both lists are emptied first, so a failure before the read leaves nothing stale.
  out.records.clear();
  out.damaged.clear();
  // The exported reader says nothing when no file is configured; whoever
  // lists a ring is told which setting to fill in.
  char err[kMessageRoom] = {};
  path = pubkey::ConfiguredKeyFile(ring, err, sizeof err);
  if (path.empty()) return FailedWith(err);
  out.heap = std::make_unique<QMHeap>();
  const int32_t count =
      pubkey::ReadIntactKeyRingFile(*out.heap, path, ring, out.records, out.damaged, err, sizeof err);
  if (count < 0) return FailedWith(err);
  Outcome outcome;
  outcome.done = unsigned(count);
  return outcome;
}

// Reads the ring that keys are to be added to: one with a damaged record is
// refused, since whatever is appended after a record whose length cannot be
// trusted could never be found again.
Outcome ReadRingToAddTo(pubkey::KeyRing ring, KeyRecords& out, std::string& path) {
  Outcome read = ReadRing(ring, out, path);
  // The refusal names only the first damaged record.
  if (read.Ok() && !out.damaged.empty()) return FailedWith(pubkey::DamagedRingRefusal(path, out.damaged.front()).c_str());
  return read;
}

}  // namespace

Outcome ReadKeyRing(pubkey::KeyRing ring, KeyRecords& out) {
  std::string path;
  Outcome read = ReadRing(ring, out, path);
  // The damage is told and the rest of the ring stays usable.
  for (const pubkey::DamagedKeyRecord& damage : out.damaged)
    platform::Notices().Warning(path + ": " + pubkey::DescribeDamage(damage));
  return read;
}

Outcome ReadKeyFile(const std::string& path, KeyRecords& out) {
  // A file's key count is not known beforehand, so the read grows its room through ReadAll.
  return ReadAll(out, [&](QMHeap* heap, QMKeyVector* keys, char* err) {
    return pubkey::ImportKeyFile(path.c_str(), heap, keys, err, kMessageRoom);
  });
}

Outcome ReadKeyMail(uint32_t capacity, KeyRecords& out) {
  out.heap = std::make_unique<QMHeap>();
  // Each slot is bound to the new heap before the library fills it.
  out.mailed = std::vector<CPublicKey>(capacity);
  for (CPublicKey& record : out.mailed) record.SetHeap(out.heap.get());
  CPublicKey* array = out.mailed.data();
  uint32_t count = capacity;
  char err[kMessageRoom] = {};
  // One mangled message does not hide the good keys of the others.
  const auto warn = [](uint32_t message, const std::string& reason) {
    platform::Notices().Warning("the public key in message " + std::to_string(message) +
                                " of the mailbox does not decode (" + reason + "); it was skipped");
  };
  // count goes in as the room and comes back as the number of keys read.
  if (!pubkey::ReadKeyMail(&array, &count, err, sizeof err, warn)) return FailedWith(err);
  // records is rebuilt only after a successful read, pointing into mailed.
  out.records.clear();
  for (uint32_t i = 0; i < count; ++i) out.records.push_back(&out.mailed[i]);
  Outcome outcome;
  outcome.done = count;
  return outcome;
}

Outcome AddNewPublicKeys(const std::vector<CAsymmKey*>& keys) {
  KeyRecords ring;
  std::string path;
  Outcome read = ReadRingToAddTo(pubkey::KeyRing::Public, ring, path);
  if (!read.Ok()) return read;
  std::set<std::string> present;
  for (const CAsymmKey* key : ring.records) present.insert(IdOf(*key));
  Outcome outcome;
  for (const CAsymmKey* key : keys) {
    // IDs of keys added in this call go into present too, so a second key with the same ID in
    // `keys` is also skipped.
    if (!present.insert(IdOf(*key)).second) {
      ++outcome.skipped;
      continue;
    }
    char err[kMessageRoom] = {};
    // Keys are added one at a time; those added before a failure stay in the ring.
    if (!pubkey::AddPublicKey(key, err, sizeof err)) {
      Outcome failed = FailedWith(err);
      failed.done = outcome.done;
      failed.skipped = outcome.skipped;
      return failed;
    }
    ++outcome.done;
  }
  return outcome;
}

Outcome ExportPublicKey(const CAsymmKey& key, const std::string& output, std::string& armored) {
  armored = pubkey::ArmorPublicKey(key);
  // armored is filled even when no file is written.
  if (output.empty()) return Outcome();
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  // Both the write and the flush are checked; trunc discards any earlier content of output.
  if (!(file << armored) || !file.flush()) return FailedWith(("cannot write " + output).c_str());
  return Outcome();
}

Outcome ExportPrivateKey(const CAsymmKey& key, const std::string& output) {
  return Attempt([&] {
    // CreateNew: the backup is never written over a file that already stands at output.
    pubkey::AppendKeyRecord(key, output, platform::Disposition::CreateNew, pubkey::KeyRing::Private);
  });
}

Outcome ImportPrivateKeys(const std::string& path) {
  KeyRecords backup;
  Outcome read = ReadAll(backup, [&](QMHeap* heap, QMKeyVector* keys, char* err) {
    // The backup is read as a private ring file, with room that grows as needed.
    return pubkey::ReadKeyRingFile(heap, keys, path.c_str(), pubkey::KeyRing::Private, err, kMessageRoom);
  });
  if (!read.Ok()) return read;
  if (backup.records.empty()) return FailedWith((path + " holds no private key").c_str());
  KeyRecords ring;
  std::string ringPath;
  // The ring is read only after the backup proved to hold keys, so a useless backup is refused
  // before the ring is touched.
  read = ReadRingToAddTo(pubkey::KeyRing::Private, ring, ringPath);
  if (!read.Ok()) return read;
  std::set<std::string> present;
  for (const CAsymmKey* key : ring.records) present.insert(IdOf(*key));
  Outcome outcome;
  for (const CAsymmKey* key : backup.records) {
    if (!present.insert(IdOf(*key)).second) {
      ++outcome.skipped;
      continue;
    }
    Outcome added = Attempt([&] {
      // OpenAlways appends to the configured private ring.
      pubkey::AppendKeyRecord(*key, ringPath, platform::Disposition::OpenAlways, pubkey::KeyRing::Private);
    });
    if (!added.Ok()) {
      added.done = outcome.done;
      added.skipped = outcome.skipped;
      return added;
    }
    ++outcome.done;
  }
  return outcome;
}

Outcome DeleteKey(pubkey::KeyRing ring, const CAsymmKey& key) {
  char err[kMessageRoom] = {};
  // The offset and ID locate the record as it was read, so the key must come from a read of that
  // same ring.
  if (!pubkey::DeleteKeyRecord(ring, key.GetOffset(), key.GetKeyIDPbyte(), err, sizeof err)) return FailedWith(err);
  Outcome outcome;
  outcome.done = 1;
  return outcome;
}

Outcome SendPublicKey(const CPublicKey& key) {
  char err[kMessageRoom] = {};
  if (!pubkey::SendPublicKey(&key, err, sizeof err)) return FailedWith(err);
  Outcome outcome;
  outcome.done = 1;
  return outcome;
}

KeyPairOutcome GenerateKeyPair(const KeyPairRequest& request) {
  KeyPairOutcome outcome;
  GUID id{};
  // Only the Outcome part is assigned; id and done are set only on success.
  static_cast<Outcome&>(outcome) = Attempt([&] {
    id = pubkey::GenerateKeyPair(request.name.c_str(), request.email.c_str(), request.passphrase.c_str(),
                                 request.openPaths, request.progress);
  });
  if (outcome.Ok()) {
    outcome.id = id;
    outcome.done = 1;
  }
  return outcome;
}

Outcome EnsureKeyPairPaths(const pubkey::PathsPageStep& openPaths) {
  // A decline surfaces as an exception, which Attempt turns into Failed.
  return Attempt([&] { pubkey::EnsureKeyRingPaths(openPaths); });
}

}  // namespace qm::ops
