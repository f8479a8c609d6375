// Public-key archives: the header, the way back to a key file and a plain
// archive, and every refusal on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <crypto++/osrng.h>
#include <crypto++/rsa.h>

#include <cstdlib>
#include <filesystem>

#include "crypto/sym_key.h"
#include "engine/files/crypt_processor.h"
#include "frame/message_table.h"
#include "pubkey/key_pair.h"
#include "pubkey/pk_archive.h"
#include "pubkey/pubkey_test_util.h"
#include "scripted_pk_answers.h"
#include "support/doubles/scripted_ui.h"

namespace {

using qm::platform::DialogCall;

constexpr char kPassword[] = "pk secret";
// Header length for a 2048-bit recipient: one version byte, the 16-byte key ID, the four-byte
// length and the 256 wrapped bytes, 1 + 16 + 4 + 256 = 277; the plain archive's bytes start right
// after it.
constexpr size_t kHeader2048 = 277;

class PKArchive : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    qmtest::ProfileTest::SetUp();
    // The rings point into the temporary folder before the pair is generated, so the new pair
    // lands there and the public ring holds exactly the one record read back below.
    m_rings = pktest::ConfigureRings(m_dir);
    qm::pubkey::GenerateKeyPair("Ann Example", "ann@example.org", kPassword);
    const auto ring = pktest::ReadRing(m_heap, m_rings.publicPath, false);
    ASSERT_EQ(ring.count, 1) << ring.error;
    // Points into the records read into m_heap, so it is usable only while the fixture's heap
    // lives.
    m_recipient = static_cast<const CPublicKey*>(ring.records[0]);
    // Two sources: a short text and 70,000 bytes of one repeated value, each compared byte for
    // byte after extraction.
    m_files = {m_dir.Write("letter.txt", "Dear Ann,\nthe files you asked for.\n"),
               m_dir.Write("data.bin", std::string(70000, '\x5a'))};
  }

  // Creates `name` for the recipient; returns its bytes.
  std::string Create(const std::string& name, const CSymKey* key = nullptr) {
    // EXPECT, not ASSERT, because gtest's ASSERT needs a void function; a failed creation is
    // reported and the test goes on with whatever the file holds.
    char err[256] = {};
    EXPECT_EQ(QMCreatePKArchive(m_dir.File(name).c_str(), &m_files, key, m_recipient, nullptr, err, sizeof err), 1)
        << err;
    return qmtest::ReadFile(m_dir.File(name));
  }

  int Decrypt(const std::string& name) {
    // Cleared first, so a check of m_err sees only this call's message and never one left by an
    // earlier call.
    m_err[0] = 0;
    return QMDecryptPKArchive(m_dir.File(name).c_str(), nullptr, m_err, sizeof m_err);
  }

  void AnswerOutputs(const std::string& key, const std::string& archive) {
    // Queues one answer to the output question: the key file path first, the plain archive path
    // second, both in the temporary folder.
    m_answers.QueueOutputs(std::make_pair(m_dir.File(key), m_dir.File(archive)));
  }

  // The port's dialogs, then the decryption's own questions.
  std::vector<DialogCall> Dialogs() const {
    // Concatenated, not merged by time: when both lists are non-empty the port's dialogs always
    // take the lower indexes.
    std::vector<DialogCall> all = m_ui.Dialogs();
    all.insert(all.end(), m_answers.Dialogs().begin(), m_answers.Dialogs().end());
    return all;
  }

  size_t DialogsOf(DialogCall::Kind kind) const {
    size_t count = 0;
    // Each comparison adds 1 for a match and 0 otherwise.
    for (const DialogCall& call : Dialogs()) count += call.kind == kind;
    return count;
  }

  qmtest::TempDir m_dir;
  pktest::RingPaths m_rings;
  QMHeap m_heap;
  const CPublicKey* m_recipient = nullptr;
  CStringArray m_files;
  qm::platform::ScriptedUi m_ui;
  // Declared after m_ui, so m_ui is built before m_scope and destroyed after it, covering
  // m_scope's whole life.
  qm::platform::ScopedUi m_scope{m_ui};
  // Its constructor installs the scripted question answers and its destructor puts back the ones
  // installed before.
  pktest::ScriptedPKAnswers m_answers;
  char m_err[512] = {};
};

TEST_F(PKArchive, HeaderThenEntriesThatTheRecipientTurnsIntoKeyFileAndPlainArchive) {
  const std::string bytes = Create("for-ann.qma");
  ASSERT_GT(bytes.size(), kHeader2048);
  // Byte 0 is the format version; RefusalsLeaveNothingBehind shows 33 refused.
  EXPECT_EQ(uint8_t(bytes[0]), 32);
  EXPECT_EQ(bytes.substr(1, 16), std::string(reinterpret_cast<const char*>(m_recipient->GetKeyIDPbyte()), 16));
  EXPECT_EQ(bytes.substr(17, 4), std::string("\x00\x01\x00\x00", 4)) << "L = 256, little-endian";
  // The first entry starts at offset 277; byte 6 of it carries the algorithm code and byte 5 the
  // flags, where the key-based bit must be set.
  EXPECT_EQ(uint8_t(bytes[kHeader2048 + 6]), qm::pubkey::kPKArchiveCode) << "the first entry is AES mode 3";
  EXPECT_EQ(uint8_t(bytes[kHeader2048 + 5]) & CCryptProcessor::kFlagKeyBased, CCryptProcessor::kFlagKeyBased);

  // Queued in the order the decryption asks: the password first, then the output names, as the two
  // recorded dialogs below show.
  m_answers.QueuePassword(kPassword);
  AnswerOutputs("ann.qmk", "ann.qma");
  ASSERT_EQ(Decrypt("for-ann.qma"), 1) << m_err;
  ASSERT_EQ(Dialogs().size(), 2u);
  EXPECT_EQ(Dialogs()[0].kind, DialogCall::Kind::PrivateKeyPassword);
  EXPECT_EQ(Dialogs()[0].request.title, "Ann Example <ann@example.org>");
  // The proposals are the input path with .qmk and .qma appended, so the proposed archive is
  // for-ann.qma.qma.
  EXPECT_EQ(Dialogs()[1].path, m_dir.File("for-ann.qma.qmk")) << "proposals never name the input itself";
  EXPECT_EQ(Dialogs()[1].secondPath, m_dir.File("for-ann.qma.qma"));

  const std::string keyFile = qmtest::ReadFile(m_dir.File("ann.qmk"));
  // 64 bytes, the same size the wrapped key unwraps to in AStandardToolUnwrapsTheArchiveKey.
  EXPECT_EQ(keyFile.size(), 64u);
  struct stat status;
  ASSERT_EQ(::stat(m_dir.File("ann.qmk").c_str(), &status), 0);
  // Masking with 0777 drops the file-type bits, so only the permission bits are compared with
  // 0400, read for the owner and nothing for anyone else.
  EXPECT_EQ(status.st_mode & 0777, 0400u) << "the key file is read-only";
  // The plain archive equals the input with its 277-byte header cut off, so no entry is rewritten
  // on the way.
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("ann.qma")), bytes.substr(kHeader2048));

  // The plain archive opens with the key file like any other.
  const std::string out = (std::filesystem::path(m_dir.Str()) / "out").string();
  std::filesystem::create_directory(out);
  // Here the third argument is the key file's path with 1 as the fourth, where the passphrase
  // tests pass a passphrase with 0.
  ASSERT_EQ(DAF(m_dir.File("ann.qma").c_str(), out.c_str(), m_dir.File("ann.qmk").c_str(), 1, nullptr), 1);
  EXPECT_EQ(qmtest::ReadFile(out + "/letter.txt"), qmtest::ReadFile(m_files[0]));
  EXPECT_EQ(qmtest::ReadFile(out + "/data.bin"), std::string(70000, '\x5a'));
  // gtest builds the streamed text only when the expectation fails, so front() is read only when
  // the list is not empty.
  EXPECT_TRUE(m_ui.Boxes().empty()) << m_ui.Boxes().front().text;
}

// Other programs export the bare SEQUENCE { modulus, exponent }; such a key
// wraps an archive that its private key opens like any other.
TEST_F(PKArchive, ABarePublicKeyIsAcceptedAsTheRecipient) {
  CryptoPP::RSA::PublicKey rsa;
  // The stored key loads as an X.509 key; DEREncodePublicKey then writes only the inner RSA
  // sequence.
  CryptoPP::ArraySource x509(m_recipient->GetKey(), m_recipient->GetKeyLen(), true);
  rsa.Load(x509);
  std::string der;
  CryptoPP::StringSink sink(der);
  rsa.DEREncodePublicKey(sink);
  ASSERT_EQ(uint8_t(der[0]), 0x30);
  // A 2048-bit sequence needs a two-byte long-form length after 0x30 0x82, so its first inner tag
  // sits at index 4.
  ASSERT_EQ(uint8_t(der[4]), 0x02) << "the sequence opens with the modulus, no algorithm identifier";
  CPublicKey bare;
  // Same key ID as the recipient; only the form of the key bytes differs.
  bare.SetKeyID(m_recipient->GetKeyIDPbyte());
  bare.SetKey(reinterpret_cast<const uint8_t*>(der.data()), uint32_t(der.size()));

  char err[256] = {};
  ASSERT_EQ(QMCreatePKArchive(m_dir.File("bare.qma").c_str(), &m_files, nullptr, &bare, nullptr, err, sizeof err), 1)
      << err;
  // The bare key yields the same 256 in the length field as the X.509 form did.
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("bare.qma")).substr(17, 4), std::string("\x00\x01\x00\x00", 4));
  m_answers.QueuePassword(kPassword);
  AnswerOutputs("bare.qmk", "plain.qma");
  ASSERT_EQ(Decrypt("bare.qma"), 1) << m_err;
  const std::string out = (std::filesystem::path(m_dir.Str()) / "out").string();
  std::filesystem::create_directory(out);
  ASSERT_EQ(DAF(m_dir.File("plain.qma").c_str(), out.c_str(), m_dir.File("bare.qmk").c_str(), 1, nullptr), 1);
  EXPECT_EQ(qmtest::ReadFile(out + "/data.bin"), std::string(70000, '\x5a'));

  // Bytes of neither form, and numbers that are no RSA key, are refused
  // before any file is made.
  const std::string notRsa("\x30\x06\x02\x01\x00\x02\x01\x03", 8);
  // First a DER sequence cut one byte short, then the eight bytes of notRsa; both must fail with
  // the library's decode message and leave no bad.qma.
  for (const std::string& bytes : {der.substr(0, der.size() - 1), notRsa}) {
    bare.SetKey(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    EXPECT_EQ(QMCreatePKArchive(m_dir.File("bad.qma").c_str(), &m_files, nullptr, &bare, nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err, "BER decode error");
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("bad.qma")));
  }
  bare.SetHeap(nullptr);
}

// Another implementation of RSAES-OAEP with SHA-1 unwraps the header's key
// with the recipient's private key to the very key file the library writes.
TEST_F(PKArchive, AStandardToolUnwrapsTheArchiveKey) {
  // Skipped, not failed, where the openssl tool is absent; command -v exits 0 only when it finds
  // the command.
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl here";
  const std::string bytes = Create("for-ann.qma");
  const auto ring = pktest::ReadRing(m_heap, m_rings.privatePath, true);
  ASSERT_EQ(ring.count, 1) << ring.error;
  const auto& record = static_cast<const CPrivateKey&>(*ring.records[0]);
  std::string der(record.GetKeyLen(), '\0');
  // Fills the buffer with the private key as DER; it is written to ann.p8 and read by openssl with
  // -keyform DER.
  record.GetPrivateKey(kPassword, reinterpret_cast<uint8_t*>(der.data()));
  const std::string key = m_dir.Write("ann.p8", der);
  // Bytes 21 to 276: the 256 wrapped bytes after the version, key ID and length.
  const std::string wrapped = m_dir.Write("wrapped.bin", bytes.substr(21, 256));
  const std::string unwrapped = m_dir.File("unwrapped.bin");
  // The padding options select OAEP with SHA-1; stderr is discarded, so only the exit status shows
  // a failure.
  ASSERT_EQ(std::system(("openssl pkeyutl -decrypt -keyform DER -inkey " + key + " -in " + wrapped + " -out " +
                         unwrapped + " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 2>/dev/null")
                            .c_str()),
            0);

  m_answers.QueuePassword(kPassword);
  AnswerOutputs("ann.qmk", "ann.qma");
  ASSERT_EQ(Decrypt("for-ann.qma"), 1) << m_err;
  // The outside tool's result must equal the key file the library writes, so the header wraps
  // exactly those 64 bytes.
  EXPECT_EQ(qmtest::ReadFile(unwrapped), qmtest::ReadFile(m_dir.File("ann.qmk")));
  EXPECT_EQ(qmtest::ReadFile(unwrapped).size(), 64u);
}

TEST_F(PKArchive, EachCreationWrapsANewKeyUnlessOneIsGiven) {
  const std::string first = Create("a.qma");
  const std::string second = Create("b.qma");
  // Two creations without a given key wrap different keys, and the archive bytes after the header
  // differ too.
  EXPECT_NE(first.substr(21, 256), second.substr(21, 256));
  EXPECT_NE(first.substr(kHeader2048), second.substr(kHeader2048));

  CCryptProcessor owner;
  owner.SetAlgMode(qm::pubkey::kPKArchiveCode);
  owner.Key().GenerateNewKey();
  uint8_t expected[300];
  // Only the first 64 bytes of this buffer are compared below, the size of a key file.
  owner.Key().GetIDKeyIV(expected);
  // The caller's key need not keep its engine: the archive has its own.
  CSymKey given = owner.Key();
  given.SetAlgorithm(nullptr);
  Create("given.qma", &given);
  m_answers.QueuePassword(kPassword);
  AnswerOutputs("given.qmk", "given-plain.qma");
  ASSERT_EQ(Decrypt("given.qma"), 1) << m_err;
  // The key file equals the given key's first 64 ID/key/IV bytes, so a given key is wrapped as it
  // is instead of a fresh one.
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("given.qmk")), std::string(reinterpret_cast<char*>(expected), 64));
}

TEST_F(PKArchive, RefusalsLeaveNothingBehind) {
  const std::string bytes = Create("x.qma");
  // Same version and key ID, but the length field reads 0xffff, 65,535 little-endian, while the
  // file holds only 300 more bytes.
  const std::string tooLong = std::string(1, bytes[0]) + bytes.substr(1, 16) + std::string("\xff\xff\x00\x00", 4);
  // Only the version byte changes, from 32 to 33.
  const std::string newer = std::string(1, char(33)) + bytes.substr(1);
  m_dir.Write("long.qma", tooLong + bytes.substr(21, 300));
  m_dir.Write("newer.qma", newer);
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"newer.qma", qm::frame::ErrorTemplate(53)},
      {"long.qma", qm::frame::ErrorTemplate(54)},
      {"missing.qma", nullptr},
  };
  // missing.qma does not exist; for it only a non-empty message is required.
  for (const auto& c : cases) {
    EXPECT_EQ(Decrypt(c.file), 0) << c.file;
    EXPECT_NE(std::string(m_err), "") << c.file;
    if (c.error) {
      EXPECT_STREQ(m_err, c.error) << c.file;
    }
  }
  // The version is refused before any password is asked.
  EXPECT_TRUE(Dialogs().empty());

  // A wrong password fails before the output question, so no ArchiveOutputs call is recorded.
  m_answers.QueuePassword("not the password");
  EXPECT_EQ(Decrypt("x.qma"), 0);
  EXPECT_STREQ(m_err, "Cannot read the private key. Password might be incorrect.");
  EXPECT_EQ(DialogsOf(DialogCall::Kind::ArchiveOutputs), 0u);

  m_answers.QueuePassword(kPassword);
  // std::nullopt cancels the output question; the call still returns 1 and writes nothing.
  m_answers.QueueOutputs(std::nullopt);
  EXPECT_EQ(Decrypt("x.qma"), 1) << "a cancel ends normally";
  // std::distance over the directory iterator counts the folder's entries; a key file or plain
  // archive left by any refusal or the cancel would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Str()), {}), 6)
      << "the rings' folder, two sources, three archives: nothing new";
}

TEST_F(PKArchive, NoMatchingPrivateKeyIsSaidAndNothingAsked) {
  Create("x.qma");
  // Another user's rings: a pair of their own, not the recipient's.
  qmtest::TempDir other;
  // Repoints the rings to the other folder, so the pair generated next, and the private ring the
  // decryption reads, are Bob's.
  pktest::ConfigureRings(other);
  qm::pubkey::GenerateKeyPair("Bob", "bob@example.org", "bob");
  // No matching key returns 1: it is shown in a box, not reported as a failure.
  EXPECT_EQ(Decrypt("x.qma"), 1) << m_err;
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text,
            "Your current private keys file does not contain a private key with which you could decrypt this file.");
  EXPECT_EQ(m_ui.Boxes()[0].caption, "Quillmark");
  EXPECT_TRUE(Dialogs().empty());
}

TEST_F(PKArchive, ExistingOutputNamesAreRefusedUntilFreeOnes) {
  Create("x.qma");
  m_dir.Write("taken.qmk", "keep me");
  m_answers.QueuePassword(kPassword);
  AnswerOutputs("taken.qmk", "fresh.qma");
  // The second answer names the input itself as the plain archive; it exists too and is refused
  // the same way before the third answer is taken.
  AnswerOutputs("fresh.qmk", "x.qma");
  AnswerOutputs("fresh.qmk", "fresh.qma");
  ASSERT_EQ(Decrypt("x.qma"), 1) << m_err;
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  EXPECT_EQ(m_ui.Boxes()[0].text,
            "The file " + m_dir.File("taken.qmk") + "\nalready exists. You should specify a different name.");
  EXPECT_EQ(m_ui.Boxes()[1].text,
            "The file " + m_dir.File("x.qma") + "\nalready exists. You should specify a different name.");
  // The refused existing file keeps its contents.
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("taken.qmk")), "keep me");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("fresh.qmk")).size(), 64u);
  EXPECT_TRUE(std::filesystem::exists(m_dir.File("fresh.qma")));
}

TEST_F(PKArchive, CreationRefusals) {
  // A 512-bit key holds at most 22 bytes under OAEP with SHA-1.
  CryptoPP::AutoSeededRandomPool random;
  CryptoPP::RSA::PrivateKey small;
  // 512 bits with exponent 17: a 64-byte modulus fits 64 − 2·20 − 2 = 22 bytes under OAEP with
  // SHA-1, less than the 64-byte key file.
  small.Initialize(random, 512, 17);
  std::string der;
  CryptoPP::StringSink sink(der);
  // Written as an X.509 key, the form the recipient's key is loaded from in
  // ABarePublicKeyIsAcceptedAsTheRecipient.
  CryptoPP::RSA::PublicKey(small).DEREncode(sink);
  CPublicKey weak;
  weak.SetKey(reinterpret_cast<const uint8_t*>(der.data()), uint32_t(der.size()));
  char err[256] = {};
  EXPECT_EQ(QMCreatePKArchive(m_dir.File("weak.qma").c_str(), &m_files, nullptr, &weak, nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "Key is too long to be encrypted.");
  weak.SetHeap(nullptr);

  // Nothing to add: said so, and no header-only file stays.
  const CStringArray missing = {m_dir.File("no-such-file")};
  // The only source does not exist, so there is nothing to add.
  EXPECT_EQ(QMCreatePKArchive(m_dir.File("empty.qma").c_str(), &missing, nullptr, m_recipient, nullptr, err,
                              sizeof err),
            0);
  EXPECT_STREQ(err, qm::frame::ErrorTemplate(52));

  // A cancel while adding: shown, the run ends normally, and no archive stays.
  QMProgress cancelled;
  // The flag is cleared before the call, so the first check while adding finds the run stopped.
  cancelled.running = 0;
  EXPECT_EQ(QMCreatePKArchive(m_dir.File("cancelled.qma").c_str(), &m_files, nullptr, m_recipient, &cancelled, err,
                              sizeof err),
            1);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, qm::frame::ErrorTemplate(56));
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("weak.qma")));
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("empty.qma")));
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("cancelled.qma")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Str()), {}), 3) << "the rings' folder and two sources: no temporary files";
}

}  // namespace
