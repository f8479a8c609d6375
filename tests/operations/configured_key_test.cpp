// The key object the key windows fill: its cipher follows the settings or an
// encrypted file, and what it holds goes in and out as a request's key.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "crypto/algorithm.h"
#include "crypto/sym_key.h"
#include "frame/qm_exception.h"
#include "operations/configured_key.h"
#include "support/test_env.h"

namespace {

using qm::ops::ConfiguredKey;
using qm::ops::KeyMaterial;

class ConfiguredKeyTest : public qmtest::ProfileTest {
 protected:
  // Writes the cipher code under the mode setting; a ConfiguredKey reads it only when
  // FollowSettings is called, so each test writes the setting before following it.
  static void SetMode(uint8_t code) { ASSERT_TRUE(CQMRegistry().WriteBYTE(encreg::szBMode, code, nullptr)); }
  static unsigned MaxKeyLength(const ConfiguredKey& configured) {
    // This is the cipher's own limit, not the length of the key held, which GetKeyLen reports.
    return configured.Key().GetAlgorithm()->MaxKeyLength();
  }
  // An AES key block: key ID, 32 key bytes, 16 IV bytes.
  static void AesBlock(KeyMaterial& key, uint8_t fill) {
    // The block is 64 bytes, each the fill plus its index and wrapping at 256, so blocks made with
    // different fills differ at every position.
    std::vector<uint8_t> block(16 + 32 + 16);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(fill + i);
    key.kind = qm::crypto::KeyKind::KeyBlock;
    ASSERT_TRUE(key.bytes.Assign(block.data(), block.size()));
  }

  qmtest::TempDir m_dir;
};

TEST_F(ConfiguredKeyTest, FollowsTheSettingAndDropsKeyBytesOfAnotherCipherOnlyWhenAsked) {
  SetMode(2);  // AES, CBC: 32-byte keys
  ConfiguredKey configured;
  configured.FollowSettings();
  ASSERT_EQ(MaxKeyLength(configured), 32u);
  KeyMaterial given;
  AesBlock(given, 0x10);
  ASSERT_TRUE(configured.Preset(given));

  configured.FollowSettings();
  EXPECT_EQ(configured.Key().GetKeyLen(), 32u) << "the same setting keeps the key";

  // Passing false on a switch to a cipher with longer keys leaves the 32-byte key behind; the next
  // step shows that true clears it, even on the way back to the cipher the key was made for.
  SetMode(6);  // Blowfish, CBC: 72-byte keys
  configured.FollowSettings(false);
  EXPECT_EQ(MaxKeyLength(configured), 72u);
  EXPECT_EQ(configured.Key().GetKeyLen(), 32u) << "kept when not asked to drop it";

  SetMode(2);
  configured.FollowSettings(true);
  EXPECT_EQ(MaxKeyLength(configured), 32u);
  EXPECT_EQ(configured.Key().GetKeyLen(), 0u);
}

TEST_F(ConfiguredKeyTest, AFileThatCannotBeReadLeavesTheCipherAsItWas) {
  SetMode(6);
  ConfiguredKey configured;
  configured.FollowSettings();
  int code = 0;
  // FollowFile reports failure by throwing a CException pointer; the code is read only from a
  // CQMException, so any other type leaves code at 0 and fails the check below.
  try {
    configured.FollowFile(m_dir.File("gone.qmp"));
  } catch (CException* failure) {
    if (auto* qm = dynamic_cast<CQMException*>(failure)) code = qm->Code();
    failure->Delete();
  }
  EXPECT_EQ(code, QM_WRITE_FAILED) << "the file cannot be opened";
  // The Blowfish limit of 72 shows that the failed read changed nothing.
  EXPECT_EQ(MaxKeyLength(configured), 72u);
}

TEST_F(ConfiguredKeyTest, AKeyBlockGoesInAndComesBackAsTheRequestsKey) {
  SetMode(2);
  ConfiguredKey configured;
  configured.FollowSettings();
  KeyMaterial given;
  AesBlock(given, 0x40);
  ASSERT_TRUE(configured.Preset(given));
  KeyMaterial taken;
  // The block taken back must match the one preset, kind and every byte.
  configured.TakeKeyBlock(taken);
  EXPECT_EQ(taken.kind, qm::crypto::KeyKind::KeyBlock);
  ASSERT_EQ(taken.bytes.size(), given.bytes.size());
  EXPECT_EQ(std::memcmp(taken.bytes.data(), given.bytes.data(), given.bytes.size()), 0);

  // Neither a passphrase nor a block too short for the cipher is a key.
  KeyMaterial passphrase;
  ASSERT_TRUE(passphrase.bytes.Assign("words"));
  KeyMaterial shortBlock;
  shortBlock.kind = qm::crypto::KeyKind::KeyBlock;
  // This is one byte short of the 64 a full AES block needs.
  ASSERT_TRUE(shortBlock.bytes.Assign(given.bytes.data(), given.bytes.size() - 1));
  EXPECT_FALSE(configured.Preset(passphrase));
  EXPECT_FALSE(configured.Preset(shortBlock));
  // Offset 16 skips the key ID; the 32 bytes after it are the key that the two refused presets
  // would have replaced.
  EXPECT_EQ(std::memcmp(configured.Key().GetKey(), given.bytes.data() + 16, 32), 0) << "the key is untouched";
}

}  // namespace
