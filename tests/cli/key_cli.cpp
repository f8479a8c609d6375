// `qm key generate|find` run as a user would run them, in a private profile.
#include <sys/stat.h>

#include <regex>
#include <string>

#include "qm_runner.h"
#include "support/test_env.h"

using qmtest::RunQm;

namespace {

class KeyCli : public qmtest::ProfileTest {
 protected:
  qmtest::TempDir m_dir;
};

// stat's result is not checked, so a missing file gives 0 and fails any mode check; set-id and
// sticky bits are kept in the value.
unsigned Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// "{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}" as the 16 bytes of a key ID.
std::string KeyIdBytes(const std::string& guid) {
  // Keeps only hex digits, so braces, dashes and qm's trailing newline drop out: a GUID leaves 32
  // digits, paired into 16 bytes, "1B" giving 0x1B first.
  std::string hex;
  for (char c : guid)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST_F(KeyCli, GenerateWritesANewOwnerOnlyKeyFile) {
  struct Case {
    std::vector<std::string> extra;
    size_t size;
  } cases[] = {{{}, 64}, {{"--algorithm", "blowfish"}, 96}, {{"--algorithm", "rc6"}, 287}, {{"--algorithm", "gost"}, 56}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = m_dir.File("key" + std::to_string(n++) + ".qmk");
    std::vector<std::string> args{"key", "generate"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(path);
    const auto result = RunQm(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The only output is the key ID: 36 upper-case hex digits and dashes in braces, then a
    // newline.
    ASSERT_TRUE(std::regex_match(result.out, std::regex("\\{[0-9A-F-]{36}\\}\n"))) << result.out;
    const std::string image = qmtest::ReadFile(path);
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(image.substr(0, 16), KeyIdBytes(result.out)) << "the file starts with the printed key ID";
    EXPECT_EQ(Mode(path), 0400u);
  }
}

TEST_F(KeyCli, GenerateNeverReplacesAFile) {
  const std::string path = m_dir.Write("taken.qmk", "precious");
  const auto result = RunQm({"key", "generate", path});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "qm: error: Cannot create file: " + path + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(qmtest::ReadFile(path), "precious");

  // An unknown algorithm is a usage error, exit 2, where a file that cannot be made gives 1.
  const auto usage = RunQm({"key", "generate", "--algorithm", "enigma", m_dir.File("x.qmk")});
  EXPECT_EQ(usage.exitCode, 2);
}

// Only an entry's start: 23 filler bytes with flags at index 5, the 16-byte key ID at offsets 23
// to 38, then 40 filler bytes, 79 in all.
std::string EntryStart(char flags, const std::string& keyId) {
  std::string bytes(23, '\x16');
  bytes[5] = flags;
  return bytes + keyId + std::string(40, '\x33');
}

TEST_F(KeyCli, FindTellsEachOutcome) {
  qmtest::TempDir keys;
  const std::string keyPath = keys.File("mine.qmk");
  const auto generated = RunQm({"key", "generate", keyPath});
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  const std::string keyId = KeyIdBytes(generated.out);

  // The cases differ only in flags and key ID: flags 1 with the generated ID prints the key file's
  // path, flags 0 is refused as not key-encrypted, and the other IDs draw their own errors.
  struct Case {
    const char* name;
    std::string entry;
    int exitCode;
    std::string out, err;
  } cases[] = {
      {"fits", EntryStart(1, keyId), 0, keyPath + "\n", ""},
      {"passphrase", EntryStart(0, keyId), 1, "", "qm: error: File is not encrypted with key.\n"},
      {"no key ID", EntryStart(1, std::string(16, '\0')), 1, "",
       "qm: error: File being decrypted does not contain key ID. File with encryption key cannot be found "
       "automatically.\n"},
      {"other key", EntryStart(1, std::string(16, '\x01')), 1, "", "qm: error: Key not found.\n"},
  };
  for (const auto& c : cases) {
    const auto result = RunQm({"key", "find", keys.Str(), m_dir.Write(std::string(c.name) + ".qmp", c.entry)});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
  }

  // A missing key folder fails with its own message.
  const auto missing = RunQm({"key", "find", keys.File("nowhere"), m_dir.File("fits.qmp")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "qm: error: Folder not found: " + keys.File("nowhere") + "\n");
}

}  // namespace
