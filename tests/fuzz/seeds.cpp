// Makes the fuzz targets' seed corpora with the project's own writers:
//   qm_fuzz_seeds CORPUS_FOLDER
// writes CORPUS_FOLDER/<target>/<seed> for every target. The fixed key
// material in keys/ is made the first time and reused after, so that the
// committed seeds stay open to the targets' passphrase, key file and
// private key.
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "engine/archive/archive_journal.h"
#include "engine/format/entry_format.h"
#include "fuzz_support.h"
#include "operations/archive_ops.h"
#include "operations/file_operations.h"
#include "operations/key_operations.h"
#include "operations/keyring_ops.h"
#include "operations/pk_archive_ops.h"
#include "platform/registry.h"
#include "platform/registry_format.h"
#include "platform/rz_registry.h"
#include "pubkey/asymm_key.h"
#include "quick/session_protocol.h"

namespace {

namespace fs = std::filesystem;
using namespace qm::ops;

// g_corpus is the absolute output folder and g_src the folder of plain source files inside the
// root; main sets both before any seed is made.
std::string g_corpus;
std::string g_src;

// Any failure while making a seed ends the run through Fail; the Outcome overload appends the
// operation's own message.
void Check(bool ok, const std::string& what) {
  if (!ok) qmfuzz::Fail("cannot make " + what);
}

void Check(const Outcome& outcome, const std::string& what) { Check(outcome.Ok(), what + ": " + outcome.Message()); }

// The target's folder is created on every call, which is harmless once it exists.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(g_corpus + "/" + target);
  qmfuzz::WriteFile(g_corpus + "/" + target + "/" + name, bytes);
}

// A one-byte string, used for the selector and length bytes that targets read before the payload.
std::string Bytes(uint8_t byte) { return std::string(1, char(byte)); }

void Passphrase(KeyMaterial& key) {
  key.kind = qm::crypto::KeyKind::Passphrase;
  key.bytes.Assign(qmfuzz::kPassphrase);
}

void KeyFile(KeyMaterial& key) {
  key.kind = qm::crypto::KeyKind::KeyFile;
  key.bytes.Assign(qmfuzz::FixedKeyFile());
}

// A fixed seed gives the same bytes on every run, so seeds built from b.bin stay reproducible;
// char() keeps the low 8 bits of each draw.
std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(generator());
  return bytes;
}

// The fixed key file and key pair, made once.
void FixedKeys() {
  fs::create_directories(QM_FUZZ_KEYS);
  // The key file is made only when missing, so a rerun reuses the one the committed seeds were
  // encrypted with.
  if (!fs::exists(qmfuzz::FixedKeyFile())) Check(GenerateKeyFile({3, qmfuzz::FixedKeyFile()}), "the key file");
  const std::string keys = QM_FUZZ_KEYS;
  if (!fs::exists(keys + "/private.qsk")) {
    // The settings point at the keys/ ring paths while the pair is generated; InstallFixedKeyRings
    // below then points them at the profile copies.
    CRegistry settings(HKEY_CURRENT_USER, encreg::szEncReg);
    settings.WriteString(encreg::szFilePK, (keys + "/public.qpk").c_str(), nullptr);
    settings.WriteString(encreg::szFileSK, (keys + "/private.qsk").c_str(), nullptr);
    KeyPairRequest request;
    request.name = "Fuzz Seed";
    request.email = "seed@example.org";
    request.passphrase.Assign(qmfuzz::kPassphrase);
    Check(GenerateKeyPair(request), "the key pair");
  }
  // Runs whether the keys were just made or reused, so the profile copies always exist before
  // KeySeeds reads them.
  qmfuzz::InstallFixedKeyRings();
}

// Encrypts `source` alone into `output` and returns the encrypted bytes.
std::string Encrypted(const std::string& source, uint8_t code, bool compress, bool keyBased) {
  // FreshWork empties the work folder, so out.qmp holds only this encryption and is gone by the
  // next call; the bytes are read before returning.
  const std::string output = qmfuzz::FreshWork() + "/out.qmp";
  EncryptRequest request;
  request.paths = {source};
  request.output = output;
  request.algMode = code;
  request.compress = compress;
  keyBased ? KeyFile(request.key) : Passphrase(request.key);
  Check(EncryptFiles(request), "an encrypted file");
  return qmfuzz::ReadFile(output);
}

// Unlike Encrypted, the output path is the caller's, compression is always on and the key is
// always the passphrase.
std::string Archive(const std::vector<std::string>& sources, uint8_t code, const std::string& path) {
  EncryptRequest request;
  request.paths = sources;
  request.output = path;
  request.algMode = code;
  request.compress = true;
  Passphrase(request.key);
  Check(EncryptIntoArchive(request), "an archive");
  return qmfuzz::ReadFile(path);
}

void EntrySeeds() {
  struct Case {
    const char* name;
    std::string source;
    uint8_t code;
    bool compress, keyBased;
  } cases[] = {
      {"text-code3-packed", g_src + "/a.txt", 3, true, false},
      {"text-code1", g_src + "/a.txt", 1, false, false},
      {"text-code2", g_src + "/a.txt", 2, false, false},
      {"text-code4-packed", g_src + "/a.txt", 4, true, false},
      {"text-code10", g_src + "/a.txt", 10, false, false},
      {"text-keyfile-code3", g_src + "/a.txt", 3, true, true},
      {"empty-code3", g_src + "/empty.txt", 3, true, false},
      {"two-pieces-code3-packed", g_src + "/b.bin", 3, true, false},
  };
  // Each case is seeded under the same name for both the entry and decrypt targets.
  for (const Case& c : cases) {
    const std::string bytes = Encrypted(c.source, c.code, c.compress, c.keyBased);
    Seed("entry", c.name, bytes);
    Seed("decrypt", c.name, bytes);
    // One entry of each kind of secret, and an empty one, to be sorted.
    if (c.code == 1 || c.keyBased || c.source == g_src + "/empty.txt") Seed("file_needs", c.name, bytes);
  }
  Seed("file_needs", "plain-text", "plain text, not encrypted\n");
}

// Damaged archives for the salvage walk: each kind of damage it walks past.
void SalvageSeeds(const std::string& archive, const std::string& small) {
  // second is the 32-bit value read at offset 1 plus 4; every damage below is placed relative to
  // it, for example one bit flipped at second + 60, 30 zero bytes from second, or a cut at second
  // + 40.
  const size_t second = qm::engine::GetU32(reinterpret_cast<const uint8_t*>(archive.data()) + 1) + 4;
  std::string flipped = archive, zeroed = archive;
  flipped[second + 60] = char(flipped[second + 60] ^ 0x10);
  zeroed.replace(second, 30, 30, '\0');
  Seed("salvage", "intact-code3", archive);
  Seed("salvage", "flipped-in-entry-2", flipped);
  Seed("salvage", "zeros-over-header-2", zeroed);
  Seed("salvage", "cut-in-entry-2", archive.substr(0, second + 40));
  // Damaged copies around an intact small archive make the walk cross damage, a whole archive and
  // damage again.
  Seed("salvage", "two-archives-joined-damaged", zeroed + small + flipped);
}

void ArchiveSeeds() {
  // A copy of the work path, taken before the two archives are written into it.
  const std::string work = qmfuzz::FreshWork();
  const std::string archive =
      Archive({g_src + "/a.txt", g_src + "/empty.txt", g_src + "/folder"}, 3, work + "/seed.qma");
  const std::string small = Archive({g_src + "/a.txt"}, 1, work + "/small.qma");
  Seed("archive_walk", "three-entries-code3", archive);
  Seed("archive_walk", "one-entry-code1", small);
  SalvageSeeds(archive, small);
  // Selector bytes 0 to 7 each prefix both archives: sixteen seeds, named op0 to op7.
  for (uint8_t op = 0; op < 8; ++op) {
    Seed("archive_ops", "op" + std::to_string(op) + "-three-entries", Bytes(op) + archive);
    Seed("archive_ops", "op" + std::to_string(op) + "-one-entry", Bytes(op) + small);
  }
}

// Every state of the journal and the archive that a killed removal or
// append leaves behind, taken at each durable step of the change.
void JournalSeeds() {
  const std::string work = qmfuzz::FreshWork();
  const std::string archive = work + "/j.qma";
  // A long entry before the removed one: the removal then moves the rest
  // down in place, behind a journal, instead of rewriting the archive.
  Archive({g_src + "/b.bin", g_src + "/c.txt", g_src + "/d.txt"}, 3, archive);
  int step = 0;
  std::string kind;
  // Called at each durable step; an empty journal or one longer than 0xFFFF is skipped because
  // fuzz_journal reads the journal's length from two bytes.
  qm::engine::SetJournalStepHook([&] {
    const std::string journal = qmfuzz::ReadFile(qm::engine::JournalPathFor(archive));
    if (journal.empty() || journal.size() > 0xFFFF) return;
    // Little-endian: a 300-byte journal gives the bytes 0x2C and 0x01.
    const std::string length = Bytes(uint8_t(journal.size())) + Bytes(uint8_t(journal.size() >> 8));
    // step is used and then incremented, so names run append-step0, append-step1 and so on.
    Seed("journal", kind + "-step" + std::to_string(step++), length + journal + qmfuzz::ReadFile(archive));
  });
  // kind is set before each change so the hook names its seeds correctly.
  kind = "append";
  AddToArchiveRequest add;
  add.archive = archive;
  Passphrase(add.key);
  add.files = {g_src + "/a.txt"};
  Check(AddToArchive(add), "an append");
  kind = "remove";
  // Reset so that the removal's seeds also start at step0.
  step = 0;
  RemoveRequest remove;
  remove.archive = archive;
  Passphrase(remove.key);
  remove.names = {"c.txt"};
  Check(RemoveFromArchive(remove), "a removal");
  // The hook captures step, kind and archive by reference; clearing it stops later operations from
  // calling into these locals after they are gone.
  qm::engine::SetJournalStepHook({});
}

std::string Envelope(const CAsymmKey& record) {
  // The record's envelope bytes as stored, at its own length.
  return std::string(reinterpret_cast<const char*>(record.GetEnvelop()), record.GetEnvLen());
}

std::string Base64(const std::string& bytes) {
  std::string out;
  // Lines break every 76 characters; the source pumps everything at once and the filter chain owns
  // the encoder and sink it is given.
  CryptoPP::StringSource(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), true, 76));
  return out;
}

// A quoted-printable body that encodes every '=' and each line's end.
std::string QuotedPrintable(const std::string& text) {
  std::string out;
  for (char c : text) {
    // For example, "a=b\n" becomes "a=3Db=\n\n", a soft line break followed by the real one.
    if (c == '=') out += "=3D";
    else if (c == '\n') out += "=\n\n";
    else out += c;
  }
  return out;
}

void KeySeeds() {
  KeyRecords publicRing, privateRing;
  Check(ReadKeyRing(qm::pubkey::KeyRing::Public, publicRing), "the public ring");
  Check(ReadKeyRing(qm::pubkey::KeyRing::Private, privateRing), "the private ring");
  // Both rings need a record, because records[0] of each is used below.
  Check(!publicRing.records.empty() && !privateRing.records.empty(), "the fixed key pair");
  const std::string publicBytes = qmfuzz::ReadFile(qmfuzz::Root() + "/home/public.qpk");
  const std::string privateBytes = qmfuzz::ReadFile(qmfuzz::Root() + "/home/private.qsk");
  // Selector 0 is even and reads as the public ring; 1 reads as the private one.
  Seed("key_ring", "public", Bytes(0) + publicBytes);
  Seed("key_ring", "private", Bytes(1) + privateBytes);
  // Two copies of the ring, so the reader must find the second record where the first ended.
  Seed("key_ring", "public-twice", Bytes(0) + publicBytes + publicBytes);
  Seed("key_envelope", "public", Envelope(*publicRing.records[0]));
  Seed("key_envelope", "private", Envelope(*privateRing.records[0]));

  std::string armored;
  Check(ExportPublicKey(*publicRing.records[0], "", armored), "an armored key");
  Seed("armor", "one-key", armored);
  // The armor appears twice inside other text, once followed by a CRLF.
  Seed("armor", "two-keys-among-text", "Here is my key:\n" + armored + "\nand again\r\n" + armored + "-- \nme\n");

  const std::string from = "From seed@example.org Sun Dec 13 10:00:00 2026\n";
  const std::string headers = "From: seed@example.org\nTo: you@example.org\nSubject: my public key\n";
  Seed("mailbox", "plain", from + headers + "\n" + armored + "\n");
  // Three messages: one without a key, one quoted-printable, and one base64 whose encoding header
  // continues on a folded line.
  Seed("mailbox", "three-encodings",
       from + headers + "\nno key here\n\n" + from + headers +
           "Content-Transfer-Encoding: quoted-printable\n\n" + QuotedPrintable(armored) + "\n" + from + headers +
           "Content-Transfer-Encoding:\n base64\n\n" + Base64(armored) + "\n");
}

void PKArchiveSeeds() {
  KeyRecords publicRing;
  Check(ReadKeyRing(qm::pubkey::KeyRing::Public, publicRing), "the public ring");
  const std::string path = qmfuzz::FreshWork() + "/seed.qpa";
  PKArchiveCreateRequest request;
  request.archive = path;
  request.files = {g_src + "/a.txt", g_src + "/empty.txt"};
  request.recipient = static_cast<const CPublicKey*>(publicRing.records[0]);
  Check(CreatePKArchive(request), "a public-key archive");
  Seed("pk_archive", "two-entries", qmfuzz::ReadFile(path));
  // The same archive also seeds file_needs.
  Seed("file_needs", "two-entries", qmfuzz::ReadFile(path));
}

void RegistrySeeds() {
  using qm::platform::RegDocument;
  RegDocument doc("HKEY_CURRENT_USER");
  auto& key = doc.AddKey("Software\\Quillmark\\Settings");
  // The DWORD is four little-endian bytes with value 3; string values end in a 0 byte, the empty
  // name is the key's default value, and the quote and backslash exercise escaping.
  key.values.push_back({"MODE", REG_DWORD, {3, 0, 0, 0}});
  key.values.push_back({"", REG_SZ, {'d', 'e', 'f', 0}});
  key.values.push_back({"KEY FOLDER", REG_SZ, {'/', 't', '"', '\\', 0}});
  key.values.push_back({"BLOB", REG_BINARY, {0, 1, 2, 0xFE, 0xFF}});
  // A key with no values.
  doc.AddKey("Software\\Quillmark\\Quick");
  Seed("registry", "typed-values", qm::platform::FormatRegText(doc));
  // The settings file the profile holds after the key rings were set.
  Seed("registry", "profile", qmfuzz::ReadFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/quillmark/registry.reg"));
}

void SessionSeeds() {
  using namespace qm::quick;
  uint8_t block[kBlockSize] = {};
  block[0] = 5;
  std::memcpy(block + kSecretOffset, "hello", 5);
  uint8_t out[kMaxMessage];
  // The selector is the byte fuzz_session reads first: 0 makes it parse a request, 1 to 3 a reply
  // to the op with that number, matching data[0] % 4.
  const auto seed = [&](const std::string& name, uint8_t selector, size_t length) {
    const std::string message(reinterpret_cast<const char*>(out), length);
    Seed("session", name, Bytes(selector) + message);
    // The manager takes requests only.
    if (selector == 0) Seed("sesman", name, message);
  };
  seed("request-status", 0, EncodeRequest(out, Op::Status));
  seed("request-read", 0, EncodeRequest(out, Op::Read));
  seed("request-write", 0, EncodeWrite(out, SecretKind::Passphrase, 3600, block));
  // A Write with kind None, timeout 0 and an all-zero block: fuzz_sesman treats a zero-length
  // block as a stop and restarts the manager.
  uint8_t stop[kBlockSize] = {};
  seed("request-stop", 0, EncodeWrite(out, SecretKind::None, 0, stop));
  seed("reply-status", 1, EncodeStatusReply(out, SecretKind::Key, 60));
  seed("reply-read", 2, EncodeReadReply(out, SecretKind::Passphrase, block));
  seed("reply-write", 3, EncodeBareReply(out, ReplyStatus::Ok));
  seed("reply-empty", 1, EncodeBareReply(out, ReplyStatus::Empty));
}

// Strings of a few ciphers and modes, each with room to spare and with
// too little.
void StringSeeds() {
  const std::string plain = "a short string to encrypt";
  // Each code is sealed once into a buffer 64 bytes larger than the plain text, which is then cut
  // to the length reported.
  for (const uint8_t code : {uint8_t(2), uint8_t(3), uint8_t(5), uint8_t(37)}) {
    std::string sealed(plain.size() + 64, '\0');
    uint32_t length = uint32_t(sealed.size());
    qm::ops::StringRequest request;
    request.input = reinterpret_cast<const uint8_t*>(plain.data());
    request.inputLength = int32_t(plain.size());
    request.output = reinterpret_cast<uint8_t*>(sealed.data());
    request.outputLength = &length;
    request.algMode = code;
    Passphrase(request.key);
    Check(qm::ops::TransformString(request), "string seed");
    sealed.resize(length);
    // fuzz_string picks 1 + data[0] % 40, so code - 1 selects the code itself; 16 leaves the top
    // bit clear and gives 16 bytes of spare room.
    Seed("string", "code" + std::to_string(code), Bytes(code - 1) + Bytes(16) + sealed);
    // 0x81 sets the top bit with room 1, so the output buffer is one byte shorter than the input.
    Seed("string", "code" + std::to_string(code) + "-short", Bytes(code - 1) + Bytes(0x81) + sealed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qm_fuzz_seeds CORPUS_FOLDER\n");
    return 2;
  }
  g_corpus = fs::absolute(argv[1]).string();
  qmfuzz::Setup();
  CQMRegistry().WriteBYTE(encreg::szBOverwrite, 1, nullptr);
  g_src = qmfuzz::Root() + "/src";
  fs::create_directories(g_src + "/folder");
  std::string text;
  // Sixty similar lines make a compressible text; c.txt doubles it and b.bin's 70000 random bytes
  // give the long entry JournalSeeds needs.
  for (int line = 0; line < 60; ++line) text += "line " + std::to_string(line) + " of a compressible text\n";
  qmfuzz::WriteFile(g_src + "/a.txt", text);
  qmfuzz::WriteFile(g_src + "/c.txt", text + text);
  qmfuzz::WriteFile(g_src + "/d.txt", "the last entry\n");
  qmfuzz::WriteFile(g_src + "/empty.txt", "");
  qmfuzz::WriteFile(g_src + "/folder/inner.txt", "inside a folder\n");
  qmfuzz::WriteFile(g_src + "/b.bin", RandomBytes(70000, 7));

  // FixedKeys comes first because KeySeeds and PKArchiveSeeds read its rings and RegistrySeeds
  // reads the settings it writes; each later step's use of FreshWork clears only files already
  // read into memory.
  FixedKeys();
  EntrySeeds();
  ArchiveSeeds();
  JournalSeeds();
  KeySeeds();
  StringSeeds();
  PKArchiveSeeds();
  RegistrySeeds();
  SessionSeeds();
  return 0;
}
