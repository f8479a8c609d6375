// The settings store: every value appears with its default and type the
// first time it is read, MODE is range-checked, and the key ring defaults
// come into being on disk.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "platform/file.h"
#include "platform/rz_exception.h"
#include "support/test_env.h"

using namespace qm::platform;

namespace {

// Fixture on qmtest::ProfileTest; m_home is the home folder where the key ring defaults are
// expected to appear.
class QMRegistryTest : public qmtest::ProfileTest {
 protected:
  // Type and size of a stored value of the main key; type 0 when missing.
  static uint32_t StoredType(const char* name, unsigned long* size) {
    // Opens the main key directly, without CQMRegistry, so the check does not create the value it
    // inspects. It returns 0 if the key or the value cannot be queried.
    HKEY key = nullptr;
    uint32_t type = 0;
    *size = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, encreg::szEncReg, &key) != ERROR_SUCCESS) return 0;
    if (RegQueryValueEx(key, name, &type, nullptr, size) != ERROR_SUCCESS) type = 0;
    RegCloseKey(key);
    return type;
  }

  std::string KeyRing(const char* file) const { return m_home.Str() + "/Documents/QMKeys/" + file; }

  // Returns only the permission bits (st_mode & 0777). A failed stat is reported as a failed
  // expectation, with st zeroed.
  static mode_t ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
};

// One byte getter, called through a member pointer, with the value name it must create and the
// default it must return.
struct ByteGetter {
  unsigned char (CQMRegistry::*get)();
  const char* name;
  unsigned char expected;
};

TEST_F(QMRegistryTest, EachGetterCreatesItsByteDefault) {
  const ByteGetter cases[] = {
      {&CQMRegistry::GetRecDirs, "RECURSIVE DIRECTORIES", 1}, {&CQMRegistry::GetDefFolder, "DEFAULT ADD FOLDER", 0},
      {&CQMRegistry::GetWipeOriginal, "WIPE", 0},             {&CQMRegistry::GetOverwrite, "OVERWRITE", 0},
      {&CQMRegistry::GetCompress, "COMPRESS", 2},             {&CQMRegistry::GetObscure, "OBSCURE", 1},
      {&CQMRegistry::GetRestoreTime, "RESTORE FILE TIME", 1}, {&CQMRegistry::GetHideKey, "HIDE KEY", 0},
      {&CQMRegistry::GetMode, "MODE", 2},                     {&CQMRegistry::GetEncArch, "ENCRYPT ARCHIVE", 1},
      {&CQMRegistry::GetIntoSingle, "CREATE ARCHIVE", 1},     {&CQMRegistry::GetSession, "SESSION", 0},
      {&CQMRegistry::GetFileExists, "FILE EXISTS", 1},
  };
  CQMRegistry reg;
  // For each getter the value is absent at first. The first read returns the default and stores it
  // as a one-byte REG_BINARY. A second read returns the same byte from the store.
  for (const ByteGetter& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned long size = 0;
    EXPECT_EQ(StoredType(c.name, &size), 0u);
    EXPECT_EQ((reg.*c.get)(), c.expected);
    EXPECT_EQ(StoredType(c.name, &size), REG_BINARY);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ((reg.*c.get)(), c.expected);
  }
}

TEST_F(QMRegistryTest, NumbersAndMenusTakeTheirDefaultsOnFirstRead) {
  CQMRegistry reg;
  unsigned long size = 0;
  // The two counts are stored as 4-byte REG_DWORD values holding their defaults, 3 and 1000.
  EXPECT_EQ(reg.GetWipeIterations(), 3u);
  EXPECT_EQ(StoredType("WIPE ITERATIONS", &size), REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(reg.GetMashIterations(), 1000u);
  EXPECT_EQ(StoredType("MASH ITERATIONS", &size), REG_DWORD);

  const std::pair<const char*, unsigned char> menus[] = {{"SHOW QM MENU", 1}, {"SHOW QE MENU", 0}};
  for (const auto& [name, expected] : menus) {
    unsigned char value = 99;
    unsigned long error = 99;
    // ReadBYTEEx also creates a missing menu value with its default and sets error to 0 on
    // success.
    EXPECT_TRUE(reg.ReadBYTEEx(name, &value, &error)) << name;
    EXPECT_EQ(value, expected) << name;
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(StoredType(name, &size), REG_BINARY) << name;
  }
}

// The two counts keep to the ranges Preferences accepts: zero wipe passes
// would delete without overwriting, and few gathering rounds would make keys
// from too little of the system's state. The stored value is left as it is.
TEST_F(QMRegistryTest, IterationCountsOutsideTheirRangesReadAsTheDefault) {
  // The accepted ranges, read off the table, are 1 to 99 wipe passes and 1000 to 99999 gathering
  // rounds. Each bound and its outer neighbour are covered, so 0 and 100 read as 3, and 999 and
  // 100000 read as 1000.
  struct Case {
    const char* name;
    unsigned long (CQMRegistry::*get)();
    unsigned long stored, read;
  } cases[] = {
      {"WIPE ITERATIONS", &CQMRegistry::GetWipeIterations, 0, 3},
      {"WIPE ITERATIONS", &CQMRegistry::GetWipeIterations, 1, 1},
      {"WIPE ITERATIONS", &CQMRegistry::GetWipeIterations, 99, 99},
      {"WIPE ITERATIONS", &CQMRegistry::GetWipeIterations, 100, 3},
      {"MASH ITERATIONS", &CQMRegistry::GetMashIterations, 0, 1000},
      {"MASH ITERATIONS", &CQMRegistry::GetMashIterations, 999, 1000},
      {"MASH ITERATIONS", &CQMRegistry::GetMashIterations, 1000, 1000},
      {"MASH ITERATIONS", &CQMRegistry::GetMashIterations, 99999, 99999},
      {"MASH ITERATIONS", &CQMRegistry::GetMashIterations, 100000, 1000},
  };
  CQMRegistry reg;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.stored));
    ASSERT_TRUE(reg.WriteDWORD(c.name, c.stored, nullptr));
    EXPECT_EQ((reg.*c.get)(), c.read);
    unsigned long kept = 0;
    // ReadDWORD shows that an out-of-range read did not rewrite the stored number.
    ASSERT_TRUE(reg.ReadDWORD(c.name, &kept, nullptr));
    EXPECT_EQ(kept, c.stored);
  }
}

TEST_F(QMRegistryTest, QuickEncryptValuesDefaultToZero) {
  CQMRegistry quick(HKEY_CURRENT_USER, encreg::szEncRegQuick);
  // The three flags under the quick encrypt key default to 0 and are read through the same
  // ReadBYTEEx path.
  for (const char* name : {qmQuickReg::szBNewKey, qmQuickReg::szBNaming, qmQuickReg::szBSession}) {
    unsigned char value = 99;
    EXPECT_TRUE(quick.ReadBYTEEx(name, &value, nullptr)) << name;
    EXPECT_EQ(value, 0) << name;
  }
}

TEST_F(QMRegistryTest, DefaultsAreFoundWithoutCase) {
  // Default lookup ignores case. A name asked for under the wrong type gives 0, as does an unknown
  // name.
  EXPECT_EQ(CQMRegistry::GetDefaultBYTEValue("mode"), 2);
  EXPECT_EQ(CQMRegistry::GetDefaultBYTEValue("Compress"), 2);
  EXPECT_EQ(CQMRegistry::GetDefaultBYTEValue("file exists"), 1);
  EXPECT_EQ(CQMRegistry::GetDefaultBYTEValue("WIPE ITERATIONS"), 0);  // a DWORD, not a byte
  EXPECT_EQ(CQMRegistry::GetDefaultBYTEValue("NO SUCH VALUE"), 0);
  EXPECT_EQ(CQMRegistry::GetDefaultDWORDValue("mash iterations"), 1000u);
  EXPECT_EQ(CQMRegistry::GetDefaultDWORDValue("Wipe Iterations"), 3u);
  EXPECT_EQ(CQMRegistry::GetDefaultDWORDValue("MODE"), 0u);
  EXPECT_EQ(CQMRegistry::GetDefaultStringValue("KEY FOLDER"), "");

  CQMRegistry reg;
  // The store also matches value names without case: "compress" written in lower case is what
  // GetCompress then reads.
  ASSERT_TRUE(reg.WriteBYTE("compress", 0, nullptr));
  EXPECT_EQ(reg.GetCompress(), 0);
}

TEST_F(QMRegistryTest, SetModeStoresTheCodeAndRefusesBadParts) {
  CQMRegistry reg;
  unsigned algorithm = 99, mode = 99;
  // The fresh code 2 splits into algorithm 0 and mode 2. The cases here follow code = algorithm ×
  // 4 + mode, so SetMode(9, 4) stores 9 × 4 + 4 = 40.
  reg.GetAlgMode(&algorithm, &mode);
  EXPECT_EQ(algorithm, 0u);
  EXPECT_EQ(mode, 2u);

  reg.SetMode(9, 4);
  EXPECT_EQ(reg.GetMode(), 40);
  reg.GetAlgMode(&algorithm, &mode);
  EXPECT_EQ(algorithm, 9u);
  EXPECT_EQ(mode, 4u);

  // Algorithm 10 is past the last id, and modes 0 and 5 are outside 1 to 4. Each throws a heap
  // CRZException that the catch must release with Delete().
  const std::pair<unsigned, unsigned> bad[] = {{10, 1}, {0, 0}, {0, 5}};
  for (const auto& [a, m] : bad) {
    try {
      reg.SetMode(a, m);
      ADD_FAILURE() << a << "/" << m << " was accepted";
    } catch (CRZException* e) {
      EXPECT_EQ(e->Code(), 0);
      EXPECT_EQ(e->Message(), "Wrong value of Algorithm or Mode");
      e->Delete();
    }
  }
  // The refused calls left the earlier code 40 in place.
  EXPECT_EQ(reg.GetMode(), 40);
}

// A stored choice is the user's and stays, whatever the default; only a value
// that names no cipher, or cannot be read as a byte, reads as AES/CBC.
TEST_F(QMRegistryTest, AStoredModeIsKeptAndABadOneReadsAsCbc) {
  CQMRegistry reg;
  ASSERT_TRUE(reg.WriteBYTE("MODE", 3, nullptr));
  EXPECT_EQ(reg.GetMode(), 3);

  // Codes 0, 41 and 255 fall outside 1 to 40. Each reads as 2, AES/CBC, and the raw byte stays as
  // written.
  for (const unsigned char stored : {0, 41, 255}) {
    SCOPED_TRACE(int(stored));
    ASSERT_TRUE(reg.WriteBYTE("MODE", stored, nullptr));
    EXPECT_EQ(reg.GetMode(), 2);
    unsigned algorithm = 99, mode = 99;
    reg.GetAlgMode(&algorithm, &mode);
    EXPECT_EQ(algorithm, 0u);
    EXPECT_EQ(mode, 2u);
    unsigned char raw = 0;
    ASSERT_TRUE(reg.ReadBYTEEx("MODE", &raw, nullptr));
    EXPECT_EQ(raw, stored) << "the stored value is left for the user to correct";
  }

  ASSERT_TRUE(reg.WriteDWORD("MODE", 7, nullptr));
  EXPECT_EQ(reg.GetMode(), 2) << "a number of the wrong size is not a byte";
  ASSERT_TRUE(reg.WriteString("MODE", "aes/ofb", nullptr));
  EXPECT_EQ(reg.GetMode(), 2);
}

// The default ring paths lie under m_home, and their sizes count the terminating zero. The public
// ring is created empty and not writable by group or others. The private ring is 0600, inside a
// 0700 folder.
TEST_F(QMRegistryTest, KeyRingDefaultsAreCreatedPrivately) {
  CQMRegistry reg;
  char path[MAX_PATH];
  unsigned long size = sizeof path;
  ASSERT_TRUE(reg.ReadStringEx(encreg::szFilePK, path, &size, nullptr));
  EXPECT_EQ(std::string(path), KeyRing("pubkeys.qpk"));
  EXPECT_EQ(size, std::strlen(path) + 1);
  size = sizeof path;
  ASSERT_TRUE(reg.ReadStringEx(encreg::szFileSK, path, &size, nullptr));
  EXPECT_EQ(std::string(path), KeyRing("privkeys.qsk"));

  EXPECT_EQ(qmtest::ReadFile(KeyRing("pubkeys.qpk")), "");
  EXPECT_EQ(ModeOf(KeyRing("privkeys.qsk")), 0600u);
  EXPECT_EQ(ModeOf(KeyRing("pubkeys.qpk")) & 022, 0u);
  EXPECT_EQ(ModeOf(m_home.Str() + "/Documents/QMKeys"), 0700u);
}

TEST_F(QMRegistryTest, AnExistingKeyRingIsKeptAndAnEmptyValueHealed) {
  // An empty stored path counts as unset and reads back as the default path. The existing file at
  // that path keeps its contents.
  const std::string ring = m_home.Write("Documents/QMKeys/privkeys.qsk", "existing keys");
  CQMRegistry reg;
  ASSERT_TRUE(reg.WriteString(encreg::szFileSK, "", nullptr));
  char path[MAX_PATH];
  unsigned long size = sizeof path;
  ASSERT_TRUE(reg.ReadStringEx(encreg::szFileSK, path, &size, nullptr));
  EXPECT_EQ(std::string(path), ring);
  EXPECT_EQ(qmtest::ReadFile(ring), "existing keys");
}

TEST_F(QMRegistryTest, KeyRingFileIsCreatedOnlyForTheExactName) {
  CQMRegistry reg;
  // Given a lower-case name, the default path is still stored, because the lookup ignores case,
  // but the ring file is not created.
  EXPECT_TRUE(reg.SetDefaultStringValue("public keys file"));
  char path[MAX_PATH];
  unsigned long size = sizeof path;
  ASSERT_TRUE(reg.ReadString(encreg::szFilePK, path, &size, nullptr));
  EXPECT_EQ(std::string(path), KeyRing("pubkeys.qpk"));
  EXPECT_FALSE(FileExists(KeyRing("pubkeys.qpk")));
}

TEST_F(QMRegistryTest, ATextTooLongForTheBufferIsKept) {
  CQMRegistry reg;
  ASSERT_TRUE(reg.WriteString(encreg::szFilePK, "/a/custom/path.qpk", nullptr));
  char buffer[8] = "zzzzzzz";
  unsigned long size = sizeof buffer, error = 0;
  // A 19-byte need is 18 characters plus zero, reported with ERROR_MORE_DATA. The custom path
  // survives the failed read, and no default ring is made.
  EXPECT_FALSE(reg.ReadStringEx(encreg::szFilePK, buffer, &size, &error));
  EXPECT_EQ(long(error), ERROR_MORE_DATA);
  EXPECT_EQ(size, 19u);
  char path[MAX_PATH];
  size = sizeof path;
  ASSERT_TRUE(reg.ReadStringEx(encreg::szFilePK, path, &size, nullptr));
  EXPECT_STREQ(path, "/a/custom/path.qpk");
  EXPECT_FALSE(FileExists(KeyRing("pubkeys.qpk")));
}

TEST_F(QMRegistryTest, UserFolderReportsTheSizeRead) {
  CQMRegistry reg;
  char buffer[MAX_PATH];
  // GetUserFolder returns the bytes read including the zero: 1 for the empty default, and 13 + 1 =
  // 14 for "/home/me/docs".
  EXPECT_EQ(reg.GetUserFolder(buffer), 1u);  // the empty default and its zero
  EXPECT_STREQ(buffer, "");
  ASSERT_TRUE(reg.WriteString(encreg::szUserAddFolder, "/home/me/docs", nullptr));
  EXPECT_EQ(reg.GetUserFolder(buffer), 14u);
  EXPECT_STREQ(buffer, "/home/me/docs");
}

TEST_F(QMRegistryTest, WithoutAKeyReadsFailAndGettersGiveDefaults) {
  // XDG_CONFIG_HOME now names a plain file, and the store is then not open. Reads fail and leave
  // value, error and buffer as they were, while the getters still return their defaults.
  setenv("XDG_CONFIG_HOME", m_home.Write("plain-file", "x").c_str(), 1);
  CQMRegistry reg;
  ASSERT_FALSE(reg.IsOpen());
  unsigned char value = 77;
  unsigned long error = 77;
  EXPECT_FALSE(reg.ReadBYTEEx("COMPRESS", &value, &error));
  EXPECT_EQ(value, 77);
  EXPECT_EQ(error, 77u);
  char buffer[8] = "keep";
  unsigned long size = sizeof buffer;
  EXPECT_FALSE(reg.ReadStringEx("KEY FOLDER", buffer, &size, &error));
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(reg.GetCompress(), 2);
  EXPECT_EQ(reg.GetMashIterations(), 1000u);
}

TEST_F(QMRegistryTest, CopiesReadTheSameKey) {
  auto original = std::make_unique<CQMRegistry>();
  original->SetMode(1, 2);
  // The copy still reads the code 1 × 4 + 2 = 6 after the original is destroyed.
  CQMRegistry copy = *original;
  original.reset();
  EXPECT_EQ(copy.GetMode(), 6);
}

}  // namespace
