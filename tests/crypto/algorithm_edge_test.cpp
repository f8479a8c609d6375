// The engine's own length and padding rules, its state between calls, and
// what it does with inputs it has no cipher for.
#include <gtest/gtest.h>

#include <cryptopp/simple.h>

#include <algorithm>

#include "crypto/vector_support.h"

namespace qmtest {
namespace {

using namespace qm::crypto;

// A fixed 16-byte AES key and IV, so every engine built from them starts in the same state.
const ByteVec kKey16 = FromHex("000102030405060708090A0B0C0D0E0F");
const ByteVec kIv = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F");

// Places data at the front of length zero bytes; length must be at least data.size(), because
// std::copy does no bounds check.
ByteVec ZeroFilled(const ByteVec& data, size_t length) {
  ByteVec filled(length, 0);
  std::copy(data.begin(), data.end(), filled.begin());
  return filled;
}

ByteVec Pattern(size_t length) {
  ByteVec bytes(length);
  // Deterministic bytes i × 37 + 11 truncated to 8 bits, giving 11, 48, 85 and so on.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

TEST(AlgorithmPadding, ShortInputFillsOneBlockAndDecryptsWithItsZeroFill) {
  for (unsigned mode : {MODE_ECB, MODE_CBC}) {
    SCOPED_TRACE(mode);
    KeyedEngine engine(ALG_AES, mode, kKey16, kIv);
    const ByteVec plain = ToVec(std::string("hello"));
    const ByteVec cipher = engine.Encrypt(plain);
    ASSERT_EQ(cipher.size(), 16u);
    // Restart is needed so that decryption starts again from the IV; CBC would otherwise chain
    // from the block just produced. The 5 bytes come back followed by 11 zeros, because the fill
    // is not removed.
    engine->Restart();
    EXPECT_EQ(engine.Decrypt(cipher), ZeroFilled(plain, 16));
  }
}

TEST(AlgorithmPadding, OutputLengthsFollowTheMode) {
  struct Case {
    unsigned mode;
    size_t in, encrypted, decrypted;
  };
  // ECB and CBC round the encrypted length up to whole blocks (20 gives 32). On decryption, ECB
  // keeps the length (20 gives 20) while CBC drops the partial tail (20 gives 16, 15 gives 0). OFB
  // and CFB keep every length, and modes 0 and 5 give 0.
  const Case cases[] = {
      {MODE_ECB, 0, 0, 0},   {MODE_ECB, 16, 16, 16}, {MODE_ECB, 20, 32, 20}, {MODE_CBC, 0, 0, 0},
      {MODE_CBC, 32, 32, 32}, {MODE_CBC, 20, 32, 16}, {MODE_CBC, 15, 16, 0},  {MODE_OFB, 20, 20, 20},
      {MODE_CFB, 1, 1, 1},   {MODE_CFB, 33, 33, 33}, {5, 20, 0, 0},          {0, 16, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", " << c.in << " bytes");
    KeyedEngine engine(ALG_AES, c.mode, kKey16, kIv);
    const ByteVec data = Pattern(c.in);
    EXPECT_EQ(engine->EncryptLength(c.in), c.encrypted);
    EXPECT_EQ(engine.Encrypt(data).size(), c.encrypted);
    engine->Restart();
    EXPECT_EQ(engine->DecryptLength(c.in), c.decrypted);
    EXPECT_EQ(engine.Decrypt(data).size(), c.decrypted);
  }
}

TEST(AlgorithmPadding, EcbDecryptionZeroesThePartialTail) {
  KeyedEngine engine(ALG_AES, MODE_ECB, kKey16, kIv);
  const ByteVec plainBlock = Pattern(16);
  // The 4 stray bytes after one good block decrypt to 4 zero bytes in ECB, not to random data.
  const ByteVec cipher = Concat(engine.Encrypt(plainBlock), FromHex("DEADBEEF"));
  EXPECT_EQ(engine.Decrypt(cipher), Concat(plainBlock, ByteVec(4, 0)));
}

TEST(AlgorithmPadding, CbcDecryptionDropsThePartialTailAndKeepsChaining) {
  KeyedEngine writer(ALG_AES, MODE_CBC, kKey16, kIv);
  const ByteVec plain = Pattern(48);
  const ByteVec cipher = writer.Encrypt(plain);
  KeyedEngine reader(ALG_AES, MODE_CBC, kKey16, kIv);
  const ByteVec truncated(cipher.begin(), cipher.begin() + 20);
  // Only the first full block of the 20 bytes is decrypted.
  EXPECT_EQ(reader.Decrypt(truncated), ByteVec(plain.begin(), plain.begin() + 16));
  // The dropped bytes never reached the register: the next call chains
  // from the first cipher block.
  EXPECT_EQ(reader.Decrypt(ByteVec(cipher.begin() + 16, cipher.end())), ByteVec(plain.begin() + 16, plain.end()));
}

TEST(AlgorithmState, SplitCallsEqualOneCall) {
  struct Case {
    unsigned mode;
    ByteVec first, second;
  };
  // The stream modes split at 3 bytes, inside a block. CBC is split on a block boundary, since a
  // partial CBC block would be zero-filled.
  const Case cases[] = {
      {MODE_OFB, ToVec(std::string("abc")), ToVec(std::string("def"))},
      {MODE_CFB, ToVec(std::string("abc")), ToVec(std::string("def"))},
      {MODE_CBC, Pattern(16), Pattern(16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    KeyedEngine split(ALG_AES, c.mode, kKey16, kIv);
    const ByteVec first = split.Encrypt(c.first);
    const ByteVec joined = Concat(first, split.Encrypt(c.second));
    KeyedEngine whole(ALG_AES, c.mode, kKey16, kIv);
    EXPECT_EQ(joined, whole.Encrypt(Concat(c.first, c.second)));
  }
}

TEST(AlgorithmState, CbcCarriesTheRegisterAcrossAZeroFilledBlock) {
  // A call ending in a partial block chains the next call from that block.
  KeyedEngine split(ALG_AES, MODE_CBC, kKey16, kIv);
  const ByteVec first = split.Encrypt(Pattern(5));
  const ByteVec joined = Concat(first, split.Encrypt(Pattern(16)));
  KeyedEngine whole(ALG_AES, MODE_CBC, kKey16, kIv);
  // The 5 bytes become a full zero-filled block, and that cipher block feeds the next call's
  // chaining.
  EXPECT_EQ(joined, whole.Encrypt(Concat(ZeroFilled(Pattern(5), 16), Pattern(16))));
}

TEST(AlgorithmState, OfbEncryptionIsItsOwnInverse) {
  KeyedEngine engine(ALG_AES, MODE_OFB, kKey16, kIv);
  const ByteVec plain = ToVec(std::string("Output feedback, both ways"));
  // In OFB, encryption XORs a keystream taken from the IV, so encrypting the ciphertext again
  // after Restart gives back the plaintext.
  const ByteVec cipher = engine.Encrypt(plain);
  engine->Restart();
  EXPECT_EQ(engine.Encrypt(cipher), plain);
}

TEST(AlgorithmState, OfbDecryptionContinuesTheEncryptionKeystream) {
  const ByteVec plain = ToVec(std::string("abcdef"));
  KeyedEngine reference(ALG_AES, MODE_OFB, kKey16, kIv);
  const ByteVec cipher = reference.Encrypt(plain);
  KeyedEngine engine(ALG_AES, MODE_OFB, kKey16, kIv);
  // Encrypt and Decrypt share one keystream position. After 3 bytes are encrypted, decryption
  // picks up at byte 3 of the reference ciphertext.
  engine.Encrypt(ByteVec(plain.begin(), plain.begin() + 3));
  EXPECT_EQ(engine.Decrypt(ByteVec(cipher.begin() + 3, cipher.end())), ByteVec(plain.begin() + 3, plain.end()));
}

TEST(AlgorithmState, ChangingTheModeUsesTheObjectsAlreadyBuilt) {
  // Every mode object is built on Restart, so a new mode works at once and
  // starts from the IV because its object has not been used yet.
  KeyedEngine engine(ALG_AES, MODE_CBC, kKey16, kIv);
  const ByteVec plain = Pattern(24);
  engine.Encrypt(plain);
  engine->Configure(ALG_AES, MODE_OFB);
  // The OFB output matches a fresh OFB engine, so the earlier CBC call did not move the OFB
  // starting point.
  EXPECT_EQ(engine.Encrypt(plain), KeyedEngine(ALG_AES, MODE_OFB, kKey16, kIv).Encrypt(plain));
}

TEST(AlgorithmState, RestartAfterAKeyChangeUsesTheNewKey) {
  // Restart keeps the keyed block ciphers while the key stays the same, so
  // each kind of change must still reach them.
  struct Case {
    const char* what;
    unsigned algorithm;
    ByteVec key;
  };
  const Case cases[] = {
      {"one bit of the key", ALG_AES, FromHex("000102030405060708090A0B0C0D0E0E")},
      {"a longer key with the same start", ALG_AES, Concat(kKey16, FromHex("1011121314151617"))},
      {"another cipher under the same key", ALG_TWOFISH, kKey16},
  };
  const ByteVec plain = Pattern(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyedEngine engine(ALG_AES, MODE_OFB, kKey16, kIv);
    engine.Encrypt(plain);
    engine->Configure(c.algorithm, MODE_OFB);
    // An all-zero key id goes in with the new key and the same IV. Restart must follow SetKeyInfo
    // for the new key to take effect.
    const uint8_t keyId[CSymKey::kKeyIdSize] = {};
    engine->Key()->SetKeyInfo(keyId, c.key.data(), kIv.data(), static_cast<int>(c.key.size()));
    engine->Restart();
    EXPECT_EQ(engine.Encrypt(plain), KeyedEngine(c.algorithm, MODE_OFB, c.key, kIv).Encrypt(plain));
  }
}

TEST(AlgorithmNoCipher, GivesEmptyOutputs) {
  struct Case {
    const char* what;
    unsigned algorithm, mode;
  };
  // Unknown modes, and algorithm id 10, leave no cipher to run after Restart, so both directions
  // give empty output for 32 bytes.
  const Case cases[] = {{"unknown mode", ALG_AES, 5}, {"mode 0", ALG_AES, 0}, {"algorithm 10", 10, 1},
                        {"algorithm 10, mode 3", 10, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyedEngine engine(ALG_AES, MODE_CBC, kKey16, kIv);
    engine->Configure(c.algorithm, c.mode);
    engine->Restart();
    const ByteVec data = Pattern(32);
    EXPECT_TRUE(engine.Encrypt(data).empty());
    EXPECT_TRUE(engine.Decrypt(data).empty());
  }
}

TEST(AlgorithmNoCipher, ReleasedOrUnkeyedEngineGivesEmptyOutputs) {
  KeyedEngine engine(ALG_AES, MODE_CBC, kKey16, kIv);
  // After ReleaseCiphers, encryption and EncryptLength give nothing until the ciphers are built
  // again.
  engine->ReleaseCiphers();
  EXPECT_TRUE(engine.Encrypt(Pattern(16)).empty());
  EXPECT_EQ(engine->EncryptLength(16), 0u);

  // An engine that is configured and restarted but never given a key also yields no output.
  CAlgorithm unkeyed;
  unkeyed.Configure(ALG_AES, MODE_CBC);
  unkeyed.Restart();
  const ByteVec data = Pattern(16);
  EXPECT_EQ(unkeyed.Encrypt(data.data(), data.size()).size(), 0u);
}

TEST(AlgorithmKeys, LongestKeysAreAcceptedAndEveryByteCounts) {
  struct Case {
    unsigned algorithm;
    size_t length;
  };
  // These are the longest catalogue keys for three ciphers. Flipping one bit of the last key byte
  // changes the ciphertext, so no key byte is dropped.
  for (const Case& c : {Case{ALG_BLOWFISH, 72}, Case{ALG_RC6, 255}, Case{ALG_MARS, 56}}) {
    SCOPED_TRACE(c.algorithm);
    ByteVec key = Pattern(c.length);
    KeyedEngine engine(c.algorithm, MODE_CBC, key, kIv);
    const ByteVec plain = Pattern(40);
    const ByteVec cipher = engine.Encrypt(plain);
    engine->Restart();
    const ByteVec decrypted = engine.Decrypt(cipher);
    EXPECT_EQ(ByteVec(decrypted.begin(), decrypted.begin() + plain.size()), plain);
    key.back() ^= 1;
    EXPECT_NE(KeyedEngine(c.algorithm, MODE_CBC, key, kIv).Encrypt(plain), cipher);
  }
}

TEST(AlgorithmKeys, LengthOutsideTheTableThatTheCipherRefusesThrows) {
  // A length that the library cipher rejects, such as 20 bytes for AES or 73 for Blowfish, makes
  // engine construction throw CryptoPP::InvalidKeyLength.
  EXPECT_THROW(KeyedEngine(ALG_AES, MODE_CBC, Pattern(20), kIv), CryptoPP::InvalidKeyLength);
  EXPECT_THROW(KeyedEngine(ALG_BLOWFISH, MODE_CBC, Pattern(73), kIv), CryptoPP::InvalidKeyLength);
}

}  // namespace
}  // namespace qmtest
