// Raw key material: installing it from memory or a key file, key checks and
// the exported layout helpers.
#include <cstring>
#include <string>

#include <cryptopp/sha.h>

#include "crypto/key_test_util.h"
#include "platform/guid.h"
#include "support/test_env.h"

using namespace qm::crypto;
using qmtest::KeyedEngine;

namespace {

// A key block of 16 + K + B bytes with recognisable contents.
std::string Block(size_t size) {
  std::string block(size, '\0');
  // Byte i holds i*7+1, so byte 0 is 1 and byte 16 is 113. A value read from the wrong offset
  // therefore shows up as a mismatch.
  for (size_t i = 0; i < size; ++i) block[i] = char(i * 7 + 1);
  return block;
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Builds the check expected for raw material: SHA-1 over the key's GetKeyLen bytes, then blockSize
// IV bytes, then eight salt bytes. This differs from the password form, which hashes the password
// text with the salt.
std::vector<uint8_t> KeyBasedCheck(const CSymKey& key, unsigned blockSize) {
  std::vector<uint8_t> digest(20);
  CryptoPP::SHA1 sha;
  sha.Update(key.GetKey(), key.GetKeyLen());
  sha.Update(key.GetIV(), blockSize);
  sha.Update(key.GetSalt(), 8);
  sha.Final(digest.data());
  return digest;
}

TEST(SymKeyMaterial, NullIvTakesTheBytesAfterTheKey) {
  KeyedEngine k(ALG_AES);
  const std::string block = Block(16 + 32 + 16);
  // With a null IV and a length of -1, AES takes its 32-byte key length. The key is read from
  // offset 16 and the IV from the 16 bytes after the key, at offset 48 of the 64-byte block.
  k.key.SetKeyInfo(U8(block), U8(block) + 16, nullptr, -1);
  EXPECT_EQ(k.key.GetKeyLen(), 32u);
  EXPECT_EQ(qmtest::Bytes(k.key.GetKeyIDStr(), 16), qmtest::Bytes(U8(block), 16));
  EXPECT_EQ(qmtest::Bytes(k.key.GetKey(), 32), qmtest::Bytes(U8(block) + 16, 32));
  EXPECT_EQ(qmtest::Bytes(k.key.GetIV(), 16), qmtest::Bytes(U8(block) + 48, 16));
  EXPECT_EQ(qmtest::Bytes(k.key.GetKeyCheck(), 20), KeyBasedCheck(k.key, 16));
}

TEST(SymKeyMaterial, ShorterKeyLeavesTheRestZeroAndDrawsANewSalt) {
  KeyedEngine k(ALG_BLOWFISH);
  const std::string block = Block(64);
  // A null id leaves the id zero. A length of 10 leaves key bytes 10 onward zero, and Blowfish's
  // IV fills only 8 bytes, here read from offset 40.
  k.key.SetKeyInfo(nullptr, U8(block), U8(block) + 40, 10);
  EXPECT_EQ(k.key.GetKeyLen(), 10u);
  EXPECT_TRUE(qmtest::AllZero(k.key.GetKeyIDStr(), 16));
  EXPECT_TRUE(qmtest::AllZero(k.key.GetKey() + 10, CSymKey::kKeySize - 10));
  EXPECT_TRUE(qmtest::AllZero(k.key.GetIV() + 8, 8));
  const auto salt = qmtest::Bytes(k.key.GetSalt(), 20);
  // Installing the same material again must give a different salt, because each install draws the
  // salt at random.
  k.key.SetKeyInfo(nullptr, U8(block), U8(block) + 40, 10);
  EXPECT_NE(qmtest::Bytes(k.key.GetSalt(), 20), salt) << "salts come from the random generator";
}

TEST(SymKeyMaterial, RawBlockAndKeyFileInstallTheSameKey) {
  qmtest::TempDir dir;
  KeyedEngine fromMemory(ALG_MARS), fromFile(ALG_MARS);
  // For MARS the block is 88 bytes: a 16-byte id, a 56-byte key and a 16-byte IV, so the IV starts
  // at offset 72. The second argument is 2 for reading from memory and 1 for reading a file path.
  const std::string block = Block(16 + 56 + 16);
  const std::string path = dir.Write("k.qmk", block);
  fromMemory.key.SetKeyInfo(block.data(), 2);
  fromFile.key.SetKeyInfo(path.c_str(), 1);
  for (const CSymKey* key : {&fromMemory.key, &fromFile.key}) {
    EXPECT_EQ(key->GetKeyLen(), 56u);
    EXPECT_EQ(qmtest::Bytes(key->GetKeyIDStr(), 16), qmtest::Bytes(U8(block), 16));
    EXPECT_EQ(qmtest::Bytes(key->GetKey(), 56), qmtest::Bytes(U8(block) + 16, 56));
    EXPECT_EQ(qmtest::Bytes(key->GetIV(), 16), qmtest::Bytes(U8(block) + 72, 16));
  }
}

TEST(SymKeyMaterial, BadKeyFilesAreRefusedBeforeTheKeyIsTouched) {
  qmtest::TempDir dir;
  const std::string wrongSize =
      "Failed to read key file. Probably, the archive was not encrypted with the maximal key length.";
  // A missing path and a folder give code 55. Files one byte off from 64 give code 0 with the
  // wrong-size message. A 64-byte file is also the wrong size for TripleDES, so the expected size
  // depends on the algorithm.
  struct Case {
    const char* name;
    unsigned algorithm;
    std::string path;
    int code;
    std::string message;
  } cases[] = {
      {"missing", ALG_AES, dir.File("none.qmk"), 55, "Invalid encryption key or file content is corrupted."},
      {"folder", ALG_AES, dir.Str(), 55, "Invalid encryption key or file content is corrupted."},
      {"one byte short", ALG_AES, dir.Write("short.qmk", Block(63)), 0, wrongSize},
      {"one byte long", ALG_AES, dir.Write("long.qmk", Block(65)), 0, wrongSize},
      {"AES file for TripleDES", ALG_TRIPLEDES, dir.Write("aes.qmk", Block(64)), 0, wrongSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedEngine k(c.algorithm);
    // The key is first derived from "previous" with a random salt. Any partial overwrite by a
    // refused file would then show in the key, the salt or the password.
    k.key.GenerateKeyFromPassword("previous", 1);
    const auto key = qmtest::Bytes(k.key.GetKey(), CSymKey::kKeySize);
    const auto salt = qmtest::Bytes(k.key.GetSalt(), CSymKey::kSaltSize);
    const std::string message = qmtest::ExpectThrowCode(c.code, [&] { k.key.SetKeyInfo(c.path.c_str(), 1); });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(qmtest::Bytes(k.key.GetKey(), CSymKey::kKeySize), key);
    EXPECT_EQ(qmtest::Bytes(k.key.GetSalt(), CSymKey::kSaltSize), salt);
    EXPECT_STREQ(k.key.GetPassword(), "previous");
  }
  KeyedEngine k(ALG_AES);
  // A null path is refused with code 55 as well.
  qmtest::ExpectThrowCode(55, [&] { k.key.SetKeyInfo(nullptr, 1); });
}

TEST(SymKeyMaterial, VerifySetKeyMatchesOnlyTheWritersKey) {
  const std::string block = Block(16 + 32 + 16);
  std::string other = block;
  // Byte 20 lies inside the key (offsets 16 to 47), so flipping one bit there must make the
  // writer's check fail.
  other[20] ^= 1;
  KeyedEngine writer(ALG_TWOFISH);
  writer.key.SetKeyInfo(block.data(), 2);
  uint8_t salt[8], check[8];
  std::memcpy(salt, writer.key.GetSalt(), 8);
  std::memcpy(check, writer.key.GetKeyCheck(), 8);

  KeyedEngine right(ALG_TWOFISH), wrong(ALG_TWOFISH);
  // A match returns 1 and adopts the writer's eight salt bytes.
  EXPECT_EQ(right.key.VerifySetKey(block.data(), 2, salt, check), 1);
  EXPECT_EQ(qmtest::Bytes(right.key.GetSalt(), 8), qmtest::Bytes(salt, 8));
  EXPECT_EQ(wrong.key.VerifySetKey(other.data(), 2, salt, check), 0);
  // A failed check returns 0 but does not undo the install of the other material.
  EXPECT_EQ(qmtest::Bytes(wrong.key.GetKey(), 32), qmtest::Bytes(U8(other) + 16, 32)) << "the key stays set";

  // Without material the key already installed is checked.
  KeyedEngine installed(ALG_TWOFISH);
  installed.key.SetKeyInfo(block.data(), 2);
  // Null material with a length of 0 checks the key that is already installed.
  EXPECT_EQ(installed.key.VerifySetKey(nullptr, 0, salt, check), 1);
}

TEST(SymKeyMaterial, IdKeyIvLayoutAndKeyIdGuid) {
  KeyedEngine k(ALG_GOST);
  // For GOST the block is 56 bytes: a 16-byte id, a 32-byte key and an 8-byte IV.
  const std::string block = Block(16 + 32 + 8);
  k.key.SetKeyInfo(block.data(), 2);
  uint8_t out[300];
  std::memset(out, 0xCC, sizeof out);
  // GetIDKeyIV writes the id, key and IV contiguously. Bytes 56 to 299 of the 0xCC-filled buffer
  // must read zero, so the call also clears the rest of the 300 bytes.
  k.key.GetIDKeyIV(out);
  EXPECT_EQ(qmtest::Bytes(out, 56), qmtest::Bytes(U8(block), 56));
  EXPECT_TRUE(qmtest::AllZero(out + 56, 300 - 56));

  uint8_t back[16];
  // GuidToKeyId turns the GUID from GetKeyID back into 16 bytes, which must equal the block's id
  // bytes.
  qm::platform::GuidToKeyId(k.key.GetKeyID(), back);
  EXPECT_EQ(qmtest::Bytes(back, 16), qmtest::Bytes(U8(block), 16));
}

TEST(SymKeyMaterial, CopyTakesEveryFieldAndTheEngine) {
  KeyedEngine k(ALG_CAST256);
  k.key.GenerateKeyFromPassword("copied", 1);
  CSymKey copy(k.key);
  CSymKey assigned;
  assigned = k.key;
  for (const CSymKey* c : {&copy, &assigned}) {
    // Both the copy constructor and assignment keep a pointer to the same engine object, not a new
    // engine, and copy every key field.
    EXPECT_EQ(c->GetAlgorithm(), &k.engine);
    EXPECT_EQ(c->GetKeyLen(), 32u);
    EXPECT_EQ(qmtest::Bytes(c->GetKey(), CSymKey::kKeySize), qmtest::Bytes(k.key.GetKey(), CSymKey::kKeySize));
    EXPECT_EQ(qmtest::Bytes(c->GetSalt(), 20), qmtest::Bytes(k.key.GetSalt(), 20));
    EXPECT_EQ(qmtest::Bytes(c->GetKeyCheck(), 20), qmtest::Bytes(k.key.GetKeyCheck(), 20));
    EXPECT_STREQ(c->GetPassword(), "copied");
  }
}

}  // namespace
