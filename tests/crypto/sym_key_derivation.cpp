// Password derivation, the stretching function, password checks and SHA-1.
#include <cstring>
#include <new>
#include <string>

#include <cryptopp/sha.h>

#include "crypto/key_test_util.h"
#include "qmprocs/qmprocs.h"

using namespace qm::crypto;
using qmtest::Hex;
using qmtest::KeyedEngine;

namespace {

// Hashes a's bytes and then bLen bytes of b as one SHA-1 stream. The test for a fresh salt uses it
// to rebuild the password check from the password text and eight salt bytes.
std::vector<uint8_t> Sha1(const std::string& a, const uint8_t* b, size_t bLen) {
  std::vector<uint8_t> digest(20);
  CryptoPP::SHA1 sha;
  sha.Update(reinterpret_cast<const uint8_t*>(a.data()), a.size());
  sha.Update(b, bLen);
  sha.Final(digest.data());
  return digest;
}

// Known answers computed with an independent Python implementation of the
// stretching function over hashlib's SHA-1.
struct MashCase {
  std::string inputHex;
  uint16_t outLen;
  unsigned rounds;
  std::string expectedHex;
};

// Each case is passed straight to CSymKey::Mash. The AES-geometry entry is also the expected
// derivation of the AES password test below, so its 48 bytes are read there as a 32-byte key
// followed by a 16-byte IV.
const MashCase kMashCases[] = {
    {"616263", 48, 1,
     "fd40b6335c6954332c0f9690cfffaed944c5393c881d90968e73f94382f3638eb5ba8501ac5e2b4a2575b6b063f387e9"},
    {"616263", 1, 5, "9a"},
    {"", 20, 2, "38fdb7288857ff2d936b08ff0eeb2d04017d1952"},
    // AES geometry: 48 bytes from a 60-byte block, three digests per round.
    {"70617373776f72640000000000000000", 48, 200,
     "0585c2ef4caf243c99e087eb0f4a6475b52ea0415360fbfcbd7cf6148c3d78cd7233858fe3e889d5cb54b58208c58000"},
    // RC-6 geometry: the digest index wraps past 255 inside the block.
    {"000102030405060708090a0b0c0d0e0f10111213", 271, 3,
     "4d546f0c5d0c2618a66ec32e67e32f88dcdde35d49b0d823dc7d520448c336a328a520b1d63c8d8995f4bda10f87b182"
     "04a2c67f5211a8edb1f99ec2d40a7e6de17180542e0e98cbf351909ca81714aceb90e89ff20741be0d239ace959a61e4"
     "df2e917ffd6135203b84c39c37b239dbbe29fca46aa8497f6c8266c71c588afc61ef945c7f4c905065f206b2cdaf90ef"
     "d7bfc4e4146d4043cfc56027a041b002dae892a276294ae6004815c32795c79a42ec0c182fbcda9062363027ef54a5a8"
     "c28a06839bab36a2ca9900674178f8d4539c09f981f7aacd88001c4ef09555faa23926ff5a7b9d470e32a05c410d8409"
     "1425d65018c0ec78fea036a2f190eb6b2e9cff7e47d0791b51cf453d833030"},
};

TEST(SymKeyMash, MatchesKnownAnswers) {
  for (const auto& c : kMashCases) {
    const auto input = Hex(c.inputHex);
    // The buffer gets four extra bytes of 0xEE past outLen. Any write beyond the requested length
    // would change the first of them, which is checked below.
    std::vector<uint8_t> out(c.outLen + 4, 0xEE);
    // Mash takes 16-bit lengths, so the input size is narrowed to uint16_t. Every table entry is
    // far below that limit.
    CSymKey::Mash(input.data(), uint16_t(input.size()), out.data(), c.outLen, c.rounds);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.outLen), Hex(c.expectedHex))
        << c.inputHex << " / " << c.outLen << " / " << c.rounds;
    EXPECT_EQ(out[c.outLen], 0xEE) << "wrote past outLen";
  }
}

TEST(SymKeyPassword, DerivesKeyAndIvFromPasswordAndZeroSalt) {
  const auto expected = Hex(kMashCases[3].expectedHex);  // Mash("password" || 8 zero bytes)
  KeyedEngine k(ALG_AES);
  // With a second argument of 0 the salt stays all zero. The derived key then equals Mash over the
  // password and eight zero bytes at 200 rounds: bytes 0 to 31 form the key and bytes 32 to 47 the
  // IV.
  k.key.GenerateKeyFromPassword("password", 0);
  EXPECT_EQ(k.key.GetKeyLen(), 32u);
  EXPECT_EQ(qmtest::Bytes(k.key.GetKey(), 32), std::vector<uint8_t>(expected.begin(), expected.begin() + 32));
  EXPECT_EQ(qmtest::Bytes(k.key.GetIV(), 16), std::vector<uint8_t>(expected.begin() + 32, expected.end()));
  EXPECT_STREQ(k.key.GetPassword(), "password");
  EXPECT_TRUE(qmtest::AllZero(k.key.GetSalt(), CSymKey::kSaltSize));
}

TEST(SymKeyPassword, SamePasswordAfterResetGivesSameKey) {
  KeyedEngine k(ALG_TRIPLEDES);
  k.key.GenerateKeyFromPassword("pw", 0);
  const auto key = qmtest::Bytes(k.key.GetKey(), CSymKey::kKeySize);
  const auto iv = qmtest::Bytes(k.key.GetIV(), CSymKey::kIvSize);
  // The expected TripleDES key is 24 bytes (48 hex digits) padded with zeros to kKeySize. The
  // derivation must fill only those 24 key bytes and leave the rest of the key field zero.
  EXPECT_EQ(key, [&] {
    auto expected = Hex("55525b78aa5580dfbf59953a56beadb2aa6264d4b2ef793e");
    expected.resize(CSymKey::kKeySize, 0);
    return expected;
  }());
  // With a zero flag no random salt enters, so deriving again after Reset must reproduce the key
  // and IV byte for byte.
  k.key.Reset();
  k.key.GenerateKeyFromPassword("pw", 0);
  EXPECT_EQ(qmtest::Bytes(k.key.GetKey(), CSymKey::kKeySize), key);
  EXPECT_EQ(qmtest::Bytes(k.key.GetIV(), CSymKey::kIvSize), iv);
  EXPECT_TRUE(qmtest::AllZero(k.key.GetIV() + 8, 8)) << "bytes past the block size stay zero";
}

TEST(SymKeyPassword, FreshSaltIsRandomAndChecksThePassword) {
  KeyedEngine a(ALG_AES), b(ALG_AES);
  // A flag of 1 draws a fresh random salt. The same password then gives two different salts and
  // two different keys.
  a.key.GenerateKeyFromPassword("secret", 1);
  b.key.GenerateKeyFromPassword("secret", 1);
  EXPECT_NE(qmtest::Bytes(a.key.GetSalt(), 20), qmtest::Bytes(b.key.GetSalt(), 20));
  EXPECT_NE(qmtest::Bytes(a.key.GetKey(), 32), qmtest::Bytes(b.key.GetKey(), 32));
  // The password check is SHA-1 over the password text followed by the first eight salt bytes. All
  // 20 bytes of the check field must equal that digest.
  EXPECT_EQ(qmtest::Bytes(a.key.GetKeyCheck(), 20), Sha1("secret", a.key.GetSalt(), 8));
}

TEST(SymKeyPassword, LongPasswordIsKeptTo299CharactersButDerivedWhole) {
  // The 400-character password must be stored cut to 299 characters. Its key must still differ
  // from the key of the 299-character prefix, so the derivation reads the whole input.
  const std::string longPassword(400, 'x');
  KeyedEngine whole(ALG_AES), cut(ALG_AES);
  whole.key.GenerateKeyFromPassword(longPassword.c_str(), 0);
  cut.key.GenerateKeyFromPassword(longPassword.substr(0, 299).c_str(), 0);
  EXPECT_EQ(std::string(whole.key.GetPassword()), longPassword.substr(0, 299));
  EXPECT_NE(qmtest::Bytes(whole.key.GetKey(), 32), qmtest::Bytes(cut.key.GetKey(), 32));
}

TEST(SymKeyPassword, DerivationFromItsOwnPasswordFieldIsStable) {
  KeyedEngine k(ALG_AES);
  k.key.GenerateKeyFromPassword("again", 0);
  const auto key = qmtest::Bytes(k.key.GetKey(), 32);
  // Here the input is the object's own stored password buffer. Deriving again must give the same
  // key and leave the stored text intact.
  k.key.GenerateKeyFromPassword(k.key.GetPassword(), 0);
  EXPECT_EQ(qmtest::Bytes(k.key.GetKey(), 32), key);
  EXPECT_STREQ(k.key.GetPassword(), "again");
}

TEST(SymKeyPassword, VerifySetPasswordRestoresTheWritersKey) {
  KeyedEngine writer(ALG_SERPENT);
  writer.key.GenerateKeyFromPassword("right", 1);
  // A reader gets only eight bytes each of the writer's salt and check, which is all that
  // VerifySetPassword receives.
  uint8_t salt[8], check[8];
  std::memcpy(salt, writer.key.GetSalt(), 8);
  std::memcpy(check, writer.key.GetKeyCheck(), 8);

  struct Case {
    const char* password;
    int expected;
  } cases[] = {{"right", 1}, {"wrong", 0}, {"", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    KeyedEngine reader(ALG_SERPENT);
    EXPECT_EQ(reader.key.VerifySetPassword(c.password, salt, check), c.expected)
        << (c.password ? c.password : "(null)");
    // A successful verification also installs the key: the reader's key and IV then equal the
    // writer's.
    if (c.expected) {
      EXPECT_EQ(qmtest::Bytes(reader.key.GetKey(), 32), qmtest::Bytes(writer.key.GetKey(), 32));
      EXPECT_EQ(qmtest::Bytes(reader.key.GetIV(), 16), qmtest::Bytes(writer.key.GetIV(), 16));
    }
  }
}

TEST(SymKeyPassword, AKeyDerivedBeforeVerifiesAsADerivationWould) {
  KeyedEngine writer(ALG_SERPENT);
  writer.key.GenerateKeyFromPassword("right", 1);
  // derived holds the writer's 32 key bytes followed by its 16 IV bytes, the same layout the
  // derivation produces.
  uint8_t salt[8], check[8], derived[48];
  std::memcpy(salt, writer.key.GetSalt(), 8);
  std::memcpy(check, writer.key.GetKeyCheck(), 8);
  std::memcpy(derived, writer.key.GetKey(), 32);
  std::memcpy(derived + 32, writer.key.GetIV(), 16);

  // The key check is the password's own: a wrong password fails even with
  // the right key and IV in hand, and the fields end as a derivation leaves them.
  for (const char* password : {"right", "wrong", ""}) {
    KeyedEngine derivedOnce(ALG_SERPENT);
    KeyedEngine again(ALG_SERPENT);
    // A fresh engine's VerifySetPassword result is the reference. VerifySetDerived must return the
    // same value and leave the same salt, check, password and a key length of 32, whether or not
    // the password matches.
    const int expected = again.key.VerifySetPassword(password, salt, check);
    EXPECT_EQ(derivedOnce.key.VerifySetDerived(password, salt, check, derived), expected) << password;
    EXPECT_EQ(qmtest::Bytes(derivedOnce.key.GetSalt(), 20), qmtest::Bytes(again.key.GetSalt(), 20)) << password;
    EXPECT_EQ(qmtest::Bytes(derivedOnce.key.GetKeyCheck(), 20), qmtest::Bytes(again.key.GetKeyCheck(), 20)) << password;
    EXPECT_STREQ(derivedOnce.key.GetPassword(), password);
    EXPECT_EQ(derivedOnce.key.GetKeyLen(), 32u);
    if (expected) {
      EXPECT_EQ(qmtest::Bytes(derivedOnce.key.GetKey(), 32), qmtest::Bytes(again.key.GetKey(), 32));
    }
  }
}

TEST(SymKeyPassword, NullPasswordChecksAsEmptyText) {
  KeyedEngine writer(ALG_AES);
  writer.key.GenerateKeyFromPassword("", 1);
  KeyedEngine reader(ALG_AES);
  // The writer derived from empty text with a random salt. A null password checks as that empty
  // text and returns 1, yet the key length stays 0 because nothing is derived.
  EXPECT_EQ(reader.key.VerifySetPassword(nullptr, writer.key.GetSalt(), writer.key.GetKeyCheck()), 1);
  EXPECT_EQ(reader.key.GetKeyLen(), 0u) << "no password, no derivation";
}

TEST(SymKeyLifecycle, ResetAndDestructionWipeEverySecret) {
  // The object is built by placement new in a zeroed byte array. This lets the test read its bytes
  // after the destructor has run.
  alignas(CSymKey) unsigned char storage[sizeof(CSymKey)] = {};
  CAlgorithm engine;
  engine.Configure(ALG_AES, 1);
  auto* key = new (storage) CSymKey;
  key->SetAlgorithm(&engine);
  key->GenerateKeyFromPassword("wipe me", 1);
  // Reset must zero the key, IV, salt, check and password, but keep the engine pointer.
  key->Reset();
  EXPECT_EQ(key->GetAlgorithm(), &engine) << "Reset keeps the engine";
  EXPECT_EQ(key->GetKeyLen(), 0u);
  EXPECT_TRUE(qmtest::AllZero(key->GetKey(), CSymKey::kKeySize));
  EXPECT_TRUE(qmtest::AllZero(key->GetIV(), CSymKey::kIvSize));
  EXPECT_TRUE(qmtest::AllZero(key->GetSalt(), CSymKey::kSaltSize));
  EXPECT_TRUE(qmtest::AllZero(key->GetKeyCheck(), CSymKey::kSaltSize));
  EXPECT_STREQ(key->GetPassword(), "");

  key->GenerateKeyFromPassword("wipe me too", 1);
  // The test treats the object's first pointer-sized bytes as the engine pointer. Every byte after
  // them must be zero once the destructor has run.
  const size_t secretsStart = sizeof(CAlgorithm*);
  // The destructor is called explicitly because the object lives in stack storage that is never
  // freed.
  key->~CSymKey();
  EXPECT_TRUE(qmtest::AllZero(storage + secretsStart, sizeof storage - secretsStart));
}

TEST(SymKeyLifecycle, DerivationWithoutConfiguredEngineIsRefused) {
  CSymKey key;
  // Deriving is refused with std::logic_error both with no engine set and with an engine that was
  // never given Configure.
  EXPECT_THROW(key.GenerateKeyFromPassword("x", 0), std::logic_error);
  CAlgorithm unconfigured;
  key.SetAlgorithm(&unconfigured);
  EXPECT_THROW(key.GenerateKeyFromPassword("x", 0), std::logic_error);
}

TEST(Sha1, DigestNeedsTwentyBytes) {
  const auto abc = reinterpret_cast<const uint8_t*>("abc");
  uint8_t digest[20];
  ASSERT_TRUE(qm::crypto::Sha1(abc, 3, digest, 20));
  EXPECT_EQ(qmtest::Bytes(digest, 20), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));

  uint8_t small[20];
  std::memset(small, 0xAB, sizeof small);
  // A 19-byte output is refused with false. All 20 bytes of the buffer must keep their 0xAB fill,
  // so nothing is written on refusal.
  EXPECT_FALSE(qm::crypto::Sha1(abc, 3, small, 19));
  EXPECT_EQ(qmtest::Bytes(small, 20), std::vector<uint8_t>(20, 0xAB));

  // A null pointer with zero length is accepted and yields the digest of empty input.
  EXPECT_TRUE(qm::crypto::Sha1(nullptr, 0, digest, 20));
  EXPECT_EQ(qmtest::Bytes(digest, 20), Hex("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
}

}  // namespace
