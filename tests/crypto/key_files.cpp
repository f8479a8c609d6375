// Whole-file helpers and the search for the key file of an encrypted file.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "crypto/key_files.h"
#include "crypto/key_test_util.h"
#include "platform/file.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

using namespace qm::crypto;

namespace {

// The first bytes of an entry as FindKeyFile reads them: flags at 5, key ID at 23.
std::string EntryStart(uint8_t flags, const std::string& keyId) {
  // Bytes 0 to 22 are filler 0x11 except the flags at 5 and byte 6. The 16-byte key ID starts at
  // 23, and 30 bytes of 0x22 give the entry length past the ID.
  std::string bytes(23, '\x11');
  bytes[5] = char(flags);
  bytes[6] = 3;
  return bytes + keyId + std::string(30, '\x22');
}

// A key file as these tests build it: the 16-byte ID first, then 48 filler bytes, 64 bytes in all.
std::string KeyFile(const std::string& keyId) { return keyId + std::string(48, '\x5A'); }

// Builds a 16-byte ID of 0x01 bytes whose leading bytes are replaced by the list. For example,
// Id({0x10, 0x20}) gives 10 20 01 01 and so on.
std::string Id(std::initializer_list<int> leading) {
  std::string id(16, '\x01');
  size_t i = 0;
  for (int b : leading) id[i++] = char(b);
  return id;
}

// Only permission bits are kept; the mask drops the file-type bits. The zero-initialised stat
// struct reads as mode 0 when stat fails.
unsigned Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The false argument asks not to replace an existing file. A second write to the same path must
// throw code 4, name the path and leave the first contents; a missing parent folder throws the
// same code.
TEST(WriteWholeFile, CreatesOwnerReadOnlyAndNeverReplaces) {
  qmtest::TempDir dir;
  const std::string path = dir.File("a.qmk");
  const uint8_t first[] = {1, 2, 3};
  WriteWholeFile(path, first, sizeof first, false, qm::platform::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(qmtest::ReadFile(path), std::string("\x01\x02\x03"));
  EXPECT_EQ(Mode(path), 0400u);

  const uint8_t second[] = {9, 9};
  const std::string message = qmtest::ExpectThrowCode(
      4, [&] { WriteWholeFile(path, second, sizeof second, false, qm::platform::FILE_ATTRIBUTE_READONLY); });
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_EQ(qmtest::ReadFile(path), std::string("\x01\x02\x03"));

  qmtest::ExpectThrowCode(4, [&] {
    WriteWholeFile(dir.File("missing/b.qmk"), first, sizeof first, false, qm::platform::FILE_ATTRIBUTE_READONLY);
  });
}

TEST(WriteWholeFile, ReplacesWhenAsked) {
  qmtest::TempDir dir;
  const std::string path = dir.Write("plain.bin", "old contents");
  const uint8_t bytes[] = {'n', 'e', 'w'};
  // With the replace flag true, an existing file's contents are overwritten in full, and the file
  // stays readable afterwards.
  WriteWholeFile(path, bytes, sizeof bytes, true, qm::platform::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(qmtest::ReadFile(path), "new");
}

// A missing file returns false and leaves size, buffer length and contents untouched. A larger
// file grows the buffer, and a smaller one reuses it without shrinking, with size giving the bytes
// read. ScriptedUi records message boxes, and the last check shows none were raised.
TEST(ReadWholeFile, ReadsGrowsAndLeavesEverythingWhenMissing) {
  qmtest::TempDir dir;
  qm::platform::ScriptedUi ui;
  qm::platform::ScopedUi scoped(ui);

  Bytes buffer(4);
  std::memset(buffer.data(), 0x7E, buffer.size());
  uint32_t size = 12345;
  EXPECT_FALSE(ReadWholeFile(buffer, dir.File("missing"), &size));
  EXPECT_EQ(size, 12345u);
  EXPECT_EQ(buffer.size(), 4u);
  EXPECT_EQ(buffer[0], 0x7E);

  const std::string contents(1000, 'q');
  ASSERT_TRUE(ReadWholeFile(buffer, dir.Write("big", contents), &size));
  EXPECT_EQ(size, 1000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), size), contents);

  ASSERT_TRUE(ReadWholeFile(buffer, dir.Write("small", "xy"), &size));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(buffer.size(), 1000u) << "a large enough buffer is kept";
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_TRUE(ui.Boxes().empty());
}

class FindKeyFileTest : public ::testing::Test {
 protected:
  qmtest::TempDir m_keys;
  qmtest::TempDir m_files;
};

// Only fits.qmk should ever be returned. other.qmk differs in one ID byte, fits.txt has the wrong
// extension, and short.qmk is too short to hold an ID. Each case runs with and without a trailing
// slash on the folder, which must not change the answer.
TEST_F(FindKeyFileTest, AnswersForEachKindOfFile) {
  const std::string wanted = Id({0x10, 0x20, 0x30});
  const std::string fitting = m_keys.Write("fits.qmk", KeyFile(wanted));
  m_keys.Write("other.qmk", KeyFile(Id({0x10, 0x20, 0x31})));
  m_keys.Write("fits.txt", KeyFile(wanted));  // wrong extension: not a candidate
  m_keys.Write("short.qmk", wanted.substr(0, 8));

  struct Case {
    const char* name;
    std::string entry;
    std::string expected;
  } cases[] = {
      {"passphrase", EntryStart(0x06, Id({0x10, 0x20, 0x30})), "PASS"},
      {"zero key ID", EntryStart(0x01, std::string(16, '\0')), "NULL"},
      {"key found", EntryStart(0x01, wanted), fitting},
      {"no key fits", EntryStart(0x01, Id({0x77})), ""},
  };
  // The answers are "PASS" and "NULL" for the first two entry kinds, the key file's full path when
  // found, and empty when no key fits.
  for (const auto& c : cases) {
    const std::string file = m_files.Write(std::string(c.name) + ".qmp", c.entry);
    EXPECT_EQ(FindKeyFile(m_keys.Str(), file), c.expected) << c.name;
    EXPECT_EQ(FindKeyFile(m_keys.Str() + "/", file), c.expected) << c.name << " (trailing slash)";
  }
}

// The extension is matched case-insensitively but exactly, so each spelling must be found in a
// folder of its own.
TEST_F(FindKeyFileTest, KeyExtensionMatchesWithoutCase) {
  const std::string wanted = Id({0x5a, 0x11});
  const std::string file = m_files.Write("k.qmp", EntryStart(0x01, wanted));
  for (const char* name : {"lower.qmk", "UPPER.QMK", "Mixed.Qmk"}) {
    qmtest::TempDir keys;
    const std::string keyFile = keys.Write(name, KeyFile(wanted));
    EXPECT_EQ(FindKeyFile(keys.Str(), file), keyFile) << name;
  }
  qmtest::TempDir keys;
  keys.Write("near.qmkx", KeyFile(wanted));
  EXPECT_EQ(FindKeyFile(keys.Str(), file), "") << "only the extension itself counts";
}

// The decoy sorts first and shares the ID up to its zero byte. Only a comparison of all 16 bytes
// skips it for b-fits.qmk.
TEST_F(FindKeyFileTest, EveryKeyIdByteCountsEvenAfterAZero) {
  // IDs equal up to their first zero byte: compared as text they would match.
  const std::string wanted = Id({0x41, 0x00, 0x01, 0x02});
  m_keys.Write("a-decoy.qmk", KeyFile(Id({0x41, 0x00, 0x09, 0x09})));
  const std::string fitting = m_keys.Write("b-fits.qmk", KeyFile(wanted));
  EXPECT_EQ(FindKeyFile(m_keys.Str(), m_files.Write("e.qmp", EntryStart(0x01, wanted))), fitting);

  // A leading zero byte is not an empty key ID.
  const std::string leadingZero = Id({0x00, 0x55});
  // An ID starting with zero is searched for like any other, so it is not answered "NULL". It
  // finds nothing until a file with that exact ID exists.
  EXPECT_EQ(FindKeyFile(m_keys.Str(), m_files.Write("z.qmp", EntryStart(0x01, leadingZero))), "");
  const std::string zeroFits = m_keys.Write("c-zero.qmk", KeyFile(leadingZero));
  EXPECT_EQ(FindKeyFile(m_keys.Str(), m_files.Write("z2.qmp", EntryStart(0x01, leadingZero))), zeroFits);
}

// An empty key folder answers empty before the entry's flags matter. After that, a missing folder
// throws code 8, a missing encrypted file code 3, and a 3-byte file code 6.
TEST_F(FindKeyFileTest, EmptyFolderAndFailures) {
  const std::string file = m_files.Write("p.qmp", EntryStart(0x00, Id({1})));
  EXPECT_EQ(FindKeyFile(m_keys.Str(), file), "") << "no key files: not even PASS";

  m_keys.Write("k.qmk", KeyFile(Id({1})));
  qmtest::ExpectThrowCode(8, [&] { FindKeyFile(m_keys.File("nowhere"), file); });
  qmtest::ExpectThrowCode(3, [&] { FindKeyFile(m_keys.Str(), m_files.File("missing.qmp")); });
  qmtest::ExpectThrowCode(6, [&] { FindKeyFile(m_keys.Str(), m_files.Write("tiny.qmp", "abc")); });
}

}  // namespace
