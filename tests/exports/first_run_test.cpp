// The two exported settings operations: the first-run set-up and the key
// folder query with its three results.
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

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

TEST_F(FirstRun, WithoutTheMarkerNothingHappens) {
  EXPECT_EQ(QMFirstRunSetup(), 0);  // no settings key at all
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE("OTHER", 1, nullptr);
  EXPECT_EQ(QMFirstRunSetup(), 0);
  EXPECT_FALSE(FileExists(KeyRing("pubkeys.qpk")));
}

TEST_F(FirstRun, TheMarkerIsTakenAndTheKeyRingsCreated) {
  CRegistry reg(HKEY_CURRENT_USER, encreg::szEncReg);
  ASSERT_TRUE(reg.WriteBYTE("ft", 1, nullptr));
  EXPECT_EQ(QMFirstRunSetup(), 1);
  EXPECT_TRUE(FileExists(KeyRing("pubkeys.qpk")));
  EXPECT_TRUE(FileExists(KeyRing("privkeys.qsk")));
  char buffer[4];
  unsigned long size = sizeof buffer;
  EXPECT_FALSE(reg.ReadString("ft", buffer, &size, nullptr));
  EXPECT_EQ(reg.LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QMFirstRunSetup(), 0);
}

// Quick Encrypt needs a key folder; one is set beside the key rings unless
// the user chose one, and a stored text too long to read is left alone.
TEST_F(FirstRun, AKeyFolderIsSetOnlyWhereNoneIsChosen) {
  const std::string beside = m_home.Str() + "/Documents/QMKeys/";
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string expected;  // what the setting holds afterwards
  };
  const Case cases[] = {
      {"unset", std::nullopt, beside},
      {"empty", std::string(), beside},
      {"chosen", m_home.Str() + "/mine/", m_home.Str() + "/mine/"},
      {"too long", std::string(300, 'k'), std::string(300, 'k')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRegistry reg(HKEY_CURRENT_USER, encreg::szEncReg);
    reg.DeleteValue(encreg::szKeyFolder, nullptr);
    if (c.stored) {
      ASSERT_TRUE(reg.WriteString(encreg::szKeyFolder, c.stored->c_str(), nullptr));
    }
    const std::string result = qm::config::EnsureKeyFolder();
    EXPECT_EQ(result, c.expected.size() < MAX_PATH ? c.expected : "");
    char text[400] = {};
    unsigned long size = sizeof text;
    ASSERT_TRUE(reg.ReadString(encreg::szKeyFolder, text, &size, nullptr));
    EXPECT_EQ(text, c.expected);
  }
  EXPECT_EQ(qmtest::ModeOf(beside) & 077, 0u) << "nobody else may look into the key folder";
}

// The installer's marker and the desktop's first start both leave the menus
// and the key folder behind; the desktop's set-up runs once per profile.
TEST_F(FirstRun, TheDesktopSetUpRunsOncePerProfile) {
  const std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", (m_home.Path() / "data").c_str(), 1);
  const std::string menu = m_home.Str() + "/data/kio/servicemenus/quillmark.desktop";
  ASSERT_TRUE(CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE("ft", 1, nullptr));
  EXPECT_EQ(QMFirstRunSetup(), 1);
  EXPECT_TRUE(FileExists(menu));
  char folder[MAX_PATH] = {};
  unsigned long size = sizeof folder;
  EXPECT_EQ(GetKeyFolder(folder, &size), 1);
  EXPECT_STREQ(folder, (m_home.Str() + "/Documents/QMKeys/").c_str());

  std::filesystem::remove(menu);
  bool written = false;
  EXPECT_FALSE(qm::config::SetUpDesktopOnce(&written)) << "the installer's set-up counts";
  EXPECT_FALSE(FileExists(menu));
  setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

TEST_F(FirstRun, KeyFolderIsCopiedWhenItFits) {
  ASSERT_TRUE(CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString(encreg::szKeyFolder, "/home/me/keys/", nullptr));
  char buffer[MAX_PATH] = {};
  unsigned long size = sizeof buffer;
  EXPECT_EQ(GetKeyFolder(buffer, &size), 1);
  EXPECT_STREQ(buffer, "/home/me/keys/");
  EXPECT_EQ(size, 15u);
}

TEST_F(FirstRun, KeyFolderTooBigForTheBufferLeavesItUntouched) {
  ASSERT_TRUE(CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString(encreg::szKeyFolder, "/home/me/keys/", nullptr));
  char buffer[8] = "zzzzzzz";
  unsigned long size = 14;  // one short of the text and its zero
  EXPECT_EQ(GetKeyFolder(buffer, &size), 0);
  EXPECT_EQ(size, 15u);
  EXPECT_STREQ(buffer, "zzzzzzz");
}

TEST_F(FirstRun, UnreadableKeyFolderLeavesBothUntouched) {
  char buffer[8] = "zzzzzzz";
  unsigned long size = sizeof buffer;
  EXPECT_EQ(GetKeyFolder(buffer, &size), -1);  // no value, and none is created
  EXPECT_EQ(size, 8u);
  EXPECT_STREQ(buffer, "zzzzzzz");
  CRegistry reg(HKEY_CURRENT_USER, encreg::szEncReg);
  char probe[4];
  unsigned long probeSize = sizeof probe;
  EXPECT_FALSE(reg.ReadString(encreg::szKeyFolder, probe, &probeSize, nullptr));

  // Longer than any path the library handles.
  ASSERT_TRUE(reg.WriteString(encreg::szKeyFolder, std::string(300, 'k').c_str(), nullptr));
  size = sizeof buffer;
  EXPECT_EQ(GetKeyFolder(buffer, &size), -1);
  EXPECT_EQ(size, 8u);
}

}  // namespace
