// New random keys and the key files written from them.
#include <cstring>
#include <string>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "crypto/key_files.h"
#include "crypto/key_test_util.h"
#include "platform/guid.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

using namespace qm::crypto;
using qmtest::KeyedEngine;

namespace {

// ASSERT_TRUE inside the void helper aborts only the helper, not the test that called it.
class KeyGenerationTest : public qmtest::ProfileTest {
 protected:
  void SetMashIterations(unsigned long rounds) {
    CQMRegistry registry;
    ASSERT_TRUE(registry.WriteDWORD(encreg::szDwMashIterations, rounds, nullptr));
  }
};

// File size is the 16-byte ID plus the cipher's longest key plus its block. For example, AES gives
// 16 + 32 + 16 = 64, Blowfish 16 + 72 + 8 = 96, and RC-6 16 + 255 + 16 = 287.
TEST_F(KeyGenerationTest, KeyFileSizeFollowsTheAlgorithm) {
  qmtest::TempDir dir;
  SetMashIterations(3);
  struct Case {
    unsigned algorithm;
    size_t fileSize;
  } cases[] = {
      {ALG_AES, 64},   {ALG_BLOWFISH, 96}, {ALG_CAST256, 64},   {ALG_GOST, 56},       {ALG_SQUARE, 48},
      {ALG_MARS, 88},  {ALG_RC6, 287},     {ALG_SERPENT, 64},   {ALG_TRIPLEDES, 48},  {ALG_TWOFISH, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FindAlgorithm(c.algorithm)->displayName);
    KeyedEngine k(c.algorithm);
    k.key.GenerateNewKey();
    const unsigned keyLength = k.engine.MaxKeyLength();
    const unsigned blockSize = k.engine.BlockSize();
    EXPECT_EQ(k.key.GetKeyLen(), keyLength);
    EXPECT_FALSE(qmtest::AllZero(k.key.GetKey(), keyLength));
    // The key and IV buffers have fixed sizes kKeySize and kIvSize. Everything past the cipher's
    // key length and block size must stay zero.
    EXPECT_TRUE(qmtest::AllZero(k.key.GetKey() + keyLength, CSymKey::kKeySize - keyLength));
    EXPECT_TRUE(qmtest::AllZero(k.key.GetIV() + blockSize, CSymKey::kIvSize - blockSize));
    EXPECT_FALSE(qmtest::AllZero(k.key.GetKeyIDStr(), 16));

    const std::string path = dir.File(std::string(FindAlgorithm(c.algorithm)->cliName) + ".qmk");
    WriteKeyFile(k.key, path);
    const std::string image = qmtest::ReadFile(path);
    ASSERT_EQ(image.size(), c.fileSize);
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
    EXPECT_EQ(qmtest::Bytes(bytes, 16), qmtest::Bytes(k.key.GetKeyIDStr(), 16));
    EXPECT_EQ(qmtest::Bytes(bytes + 16, keyLength), qmtest::Bytes(k.key.GetKey(), keyLength));
    EXPECT_EQ(qmtest::Bytes(bytes + 16 + keyLength, blockSize), qmtest::Bytes(k.key.GetIV(), blockSize));

    // The file reads back as the same key.
    KeyedEngine reader(c.algorithm);
    // A second engine loads the written file through VerifySetKey, using the generated key's salt
    // and key check, and must report 1.
    EXPECT_EQ(reader.key.VerifySetKey(path.c_str(), 1, k.key.GetSalt(), k.key.GetKeyCheck()), 1);
  }
}

TEST_F(KeyGenerationTest, Rc6KeyIsFullLength) {
  KeyedEngine k(ALG_RC6);
  k.key.GenerateNewKey();
  EXPECT_EQ(k.key.GetKeyLen(), 255u);
  // 223 + 32 = 255, so this checks the key's last 32 bytes.
  EXPECT_FALSE(qmtest::AllZero(k.key.GetKey() + 223, 32)) << "the key runs to its last byte";
  EXPECT_FALSE(qmtest::AllZero(k.key.GetIV(), 16));
}

TEST_F(KeyGenerationTest, KeysDifferEvenWithoutGatheringRounds) {
  // Zero gathering rounds and 1000 rounds are both tried. Two keys generated back to back must
  // differ in key, IV, ID and salt either way.
  for (unsigned long rounds : {0ul, 1000ul}) {
    SetMashIterations(rounds);
    KeyedEngine a(ALG_AES), b(ALG_AES);
    a.key.GenerateNewKey();
    b.key.GenerateNewKey();
    EXPECT_NE(qmtest::Bytes(a.key.GetKey(), 32), qmtest::Bytes(b.key.GetKey(), 32)) << rounds;
    EXPECT_NE(qmtest::Bytes(a.key.GetIV(), 16), qmtest::Bytes(b.key.GetIV(), 16)) << rounds;
    EXPECT_NE(qmtest::Bytes(a.key.GetKeyIDStr(), 16), qmtest::Bytes(b.key.GetKeyIDStr(), 16)) << rounds;
    EXPECT_NE(qmtest::Bytes(a.key.GetSalt(), 8), qmtest::Bytes(b.key.GetSalt(), 8)) << rounds;
  }
}

// A key derived from the password "kept" is loaded first. ExportNewKey must fill only the caller's
// buffers, which are pre-filled with 0xAA so that untouched bytes show. The loaded key and
// password must stay, the exported ID must not be the null GUID, and no message box may appear.
TEST_F(KeyGenerationTest, ExportLeavesTheKeyAlone) {
  SetMashIterations(2);
  qm::platform::ScriptedUi ui;
  qm::platform::ScopedUi scoped(ui);
  KeyedEngine k(ALG_SQUARE);
  k.key.GenerateKeyFromPassword("kept", 0);
  const auto key = qmtest::Bytes(k.key.GetKey(), CSymKey::kKeySize);

  uint8_t id[16], newKey[255], iv[16];
  std::memset(newKey, 0xAA, sizeof newKey);
  std::memset(iv, 0xAA, sizeof iv);
  k.key.ExportNewKey(id, newKey, iv);
  EXPECT_EQ(qmtest::Bytes(k.key.GetKey(), CSymKey::kKeySize), key);
  EXPECT_STREQ(k.key.GetPassword(), "kept");
  EXPECT_FALSE(qm::platform::IsNullGuid(qm::platform::KeyIdToGuid(id)));
  EXPECT_TRUE(qmtest::AllZero(newKey + 16, sizeof newKey - 16)) << "outputs are zeroed past K";
  EXPECT_TRUE(ui.Boxes().empty());
}

}  // namespace
