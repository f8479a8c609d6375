// The two exported settings operations: the first-run set-up and the key
// folder query with its three results.
#include <cstring>
#include <memory>

#include "config/first_run.h"
#include "config/qm_registry.h"
#include "config/value_names.h"
#include "platform/file.h"
#include "support/test_env.h"

using namespace qm::platform;

namespace {

class FirstRun : public qmtest::ProfileTest {
 protected:
  std::string KeyRing(const char* file) const { return m_home.Str() + "/Documents/QMKeys/" + file; }
};

// Setup returns 0 and does nothing when the settings key has no "ft" byte, whether the key is
// absent or holds only some other value, so no public key ring appears.
TEST_F(FirstRun, WithoutTheMarkerNothingHappens) {
  EXPECT_EQ(QMFirstRunSetup(), 0);  // no settings key at all
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE("OTHER", 1, nullptr);
  EXPECT_EQ(QMFirstRunSetup(), 0);
  EXPECT_FALSE(FileExists(KeyRing("pubkeys.qpk")));
}

// Setup returns 1 only after it finds the "ft" byte, and it creates both key ring files.
TEST_F(FirstRun, TheMarkerIsTakenAndTheKeyRingsCreated) {
  CRegistry reg(HKEY_CURRENT_USER, encreg::szEncReg);
  ASSERT_TRUE(reg.WriteBYTE("ft", 1, nullptr));
  EXPECT_EQ(QMFirstRunSetup(), 1);
  EXPECT_TRUE(FileExists(KeyRing("pubkeys.qpk")));
  EXPECT_TRUE(FileExists(KeyRing("privkeys.qsk")));
  char buffer[4];
  unsigned long size = sizeof buffer;
  // The marker is deleted rather than cleared, so reading it fails with ERROR_FILE_NOT_FOUND and a
  // second setup call returns 0; setup runs once.
  EXPECT_FALSE(reg.ReadString("ft", buffer, &size, nullptr));
  EXPECT_EQ(reg.LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QMFirstRunSetup(), 0);
}

TEST_F(FirstRun, KeyFolderIsCopiedWhenItFits) {
  ASSERT_TRUE(CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString(encreg::szKeyFolder, "/home/me/keys/", nullptr));
  char buffer[MAX_PATH] = {};
  unsigned long size = sizeof buffer;
  EXPECT_EQ(GetKeyFolder(buffer, &size), 1);
  EXPECT_STREQ(buffer, "/home/me/keys/");
  // The size comes back as the stored length including its zero: "/home/me/keys/" is 14 characters
  // plus 1, which gives 15.
  EXPECT_EQ(size, 15u);
}

TEST_F(FirstRun, KeyFolderTooBigForTheBufferLeavesItUntouched) {
  ASSERT_TRUE(CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString(encreg::szKeyFolder, "/home/me/keys/", nullptr));
  char buffer[8] = "zzzzzzz";
  // When the buffer is too small the result is 0, size is set to the needed 15 and the buffer
  // keeps its old text.
  unsigned long size = 14;  // one short of the text and its zero
  EXPECT_EQ(GetKeyFolder(buffer, &size), 0);
  EXPECT_EQ(size, 15u);
  EXPECT_STREQ(buffer, "zzzzzzz");
}

TEST_F(FirstRun, UnreadableKeyFolderLeavesBothUntouched) {
  char buffer[8] = "zzzzzzz";
  unsigned long size = sizeof buffer;
  // A missing value gives -1, leaves buffer and size unchanged, and is not created with a default,
  // unlike the CQMRegistry getters.
  EXPECT_EQ(GetKeyFolder(buffer, &size), -1);  // no value, and none is created
  EXPECT_EQ(size, 8u);
  EXPECT_STREQ(buffer, "zzzzzzz");
  CRegistry reg(HKEY_CURRENT_USER, encreg::szEncReg);
  char probe[4];
  unsigned long probeSize = sizeof probe;
  EXPECT_FALSE(reg.ReadString(encreg::szKeyFolder, probe, &probeSize, nullptr));

  // Longer than any path the library handles.
  ASSERT_TRUE(reg.WriteString(encreg::szKeyFolder, std::string(300, 'k').c_str(), nullptr));
  // A 300-character value also gives -1 rather than 0, so size is not raised to the needed length
  // and stays 8.
  size = sizeof buffer;
  EXPECT_EQ(GetKeyFolder(buffer, &size), -1);
  EXPECT_EQ(size, 8u);
}

}  // namespace
