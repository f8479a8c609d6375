// The helper library's registry wrapper over the store: typed writes, reads
// that report sizes and codes, and copies that own their own handle.
#include <cstdlib>
#include <cstring>

#include "platform/rz_registry.h"
#include "support/test_env.h"

using namespace qm::platform;

namespace {

constexpr char kKey[] = "Software\\Tallowin Works\\Encryption";

// Exposes the protected raw read for checking what the writers stored.
class RawRegistry : public CRegistry {
 public:
  using CRegistry::CRegistry;
  uint32_t TypeOf(const char* name, unsigned long* size) {
    uint32_t type = 0;
    *size = 0;
    RegQueryValueEx(m_hKey, name, &type, nullptr, size);
    return type;
  }
};

class RzRegistry : public qmtest::ProfileTest {};

TEST_F(RzRegistry, WritersStoreTheirTypesAndSizes) {
  RawRegistry reg(HKEY_CURRENT_USER, kKey);
  ASSERT_TRUE(reg.IsOpen());
  unsigned long error = 99, size = 0;
  EXPECT_TRUE(reg.WriteBYTE("B", 7, &error));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(reg.TypeOf("B", &size), REG_BINARY);
  EXPECT_EQ(size, 1u);
  EXPECT_TRUE(reg.WriteDWORD("D", 4294967295UL, nullptr));
  EXPECT_EQ(reg.TypeOf("D", &size), REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_TRUE(reg.WriteString("S", "abc", nullptr));
  EXPECT_EQ(reg.TypeOf("S", &size), REG_SZ);
  EXPECT_EQ(size, 4u);

  EXPECT_FALSE(reg.WriteDWORD("D", 4294967296UL, &error));
  EXPECT_EQ(long(error), ERROR_INVALID_PARAMETER);
  unsigned long value = 0;
  EXPECT_TRUE(reg.ReadDWORD("D", &value, nullptr));
  EXPECT_EQ(value, 4294967295UL);
}

TEST_F(RzRegistry, ReadsReportSizesAndCodes) {
  CRegistry reg(HKEY_CURRENT_USER, kKey);
  ASSERT_TRUE(reg.WriteString("S", "hello", nullptr));
  char buffer[16];
  unsigned long size = sizeof buffer, error = 0;
  EXPECT_TRUE(reg.ReadString("s", buffer, &size, &error));
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(size, 6u);

  size = 3;
  EXPECT_FALSE(reg.ReadString("S", buffer, &size, &error));
  EXPECT_EQ(long(error), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);

  size = sizeof buffer;
  EXPECT_FALSE(reg.ReadString("MISSING", buffer, &size, &error));
  EXPECT_EQ(long(error), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.LastError(), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(reg.WriteBYTE("B", 5, nullptr));
  unsigned long value = 0xFFFFFFFF;
  EXPECT_TRUE(reg.ReadDWORD("B", &value, nullptr));  // a short value reads as its number
  EXPECT_EQ(value, 5u);

  EXPECT_TRUE(reg.DeleteValue("B", &error));
  EXPECT_FALSE(reg.DeleteValue("B", &error));
  EXPECT_EQ(long(error), ERROR_FILE_NOT_FOUND);
}

// A text written without its zero (by hand, or by another tool) must still
// come back as a terminated string.
TEST_F(RzRegistry, TextWithoutItsZeroIsTerminated) {
  CRegistry reg(HKEY_CURRENT_USER, kKey);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, "RAW", REG_SZ, "abc", 3), ERROR_SUCCESS);
  RegCloseKey(key);

  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  unsigned long size = sizeof buffer, error = 0;
  EXPECT_TRUE(reg.ReadString("RAW", buffer, &size, &error));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(size, 4u);

  size = 3;  // room for the text but not its zero
  EXPECT_FALSE(reg.ReadString("RAW", buffer, &size, &error));
  EXPECT_EQ(long(error), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
}

TEST_F(RzRegistry, CopiesOwnTheirHandles) {
  auto original = std::make_unique<CRegistry>(HKEY_CURRENT_USER, kKey);
  CRegistry copy(*original);
  CRegistry assigned(HKEY_CURRENT_USER, "Software\\Other");
  assigned = *original;
  original.reset();
  EXPECT_TRUE(copy.WriteBYTE("FROM COPY", 1, nullptr));
  char buffer[4];
  unsigned long size = sizeof buffer;
  EXPECT_TRUE(assigned.WriteString("FROM ASSIGNED", "x", nullptr));
  EXPECT_TRUE(copy.ReadString("FROM ASSIGNED", buffer, &size, nullptr));
}

TEST_F(RzRegistry, UnopenableKeyFailsEveryCall) {
  // A settings folder below a plain file can be neither read nor created.
  setenv("XDG_CONFIG_HOME", m_home.Write("plain-file", "x").c_str(), 1);
  CRegistry reg(HKEY_CURRENT_USER, kKey);
  EXPECT_FALSE(reg.IsOpen());
  EXPECT_NE(reg.LastError(), ERROR_SUCCESS);
  unsigned long value = 42, error = 0;
  EXPECT_FALSE(reg.ReadDWORD("D", &value, &error));
  EXPECT_EQ(value, 42u);
  EXPECT_EQ(long(error), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(reg.WriteBYTE("B", 1, &error));
}

}  // namespace
