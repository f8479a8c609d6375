// The verb a file opened with the desktop program goes to, told by its
// name and, for a renamed file, by its bytes.
#include <gtest/gtest.h>

#include <string>

#include "launch.h"
#include "operations/archive_ops.h"
#include "support/test_env.h"

namespace {

class VerbForFileTest : public qmtest::ProfileTest {
 protected:
  qmtest::TempDir m_dir;
};

TEST_F(VerbForFileTest, APublicKeyArchiveOpensInTheArchiveWindowWhateverItsName) {
  // A public-key archive as its header lays it out for a 2048-bit key: the
  // version byte, the recipient's key ID, the wrapped key's length and the
  // wrapped key, then an entry.
  std::string entry = std::string("\x16\x3a\x00\x00\x00\x00\x03", 7) + std::string(55, '\0');
  std::string pk = std::string("\x20", 1) + std::string(16, '\x11') + std::string("\x00\x01\x00\x00", 4) +
                   std::string(256, '\x5a') + entry;
  const struct {
    std::string name, bytes;
    const char* verb;
  } cases[] = {
      {"sent.qma", pk, "open"},
      {"sent.qmp", pk, "open"},
      {"sent.bin", pk, "open"},
      {"one.bin", entry, "decrypt"},
      // Told by the leading bytes the file-type table tests, even when the
      // header behind them is cut short.
      {"cut.bin", entry.substr(0, 20), "decrypt"},
      {"flags.bin", std::string("\x16\x3a\x00\x00\x00\x08\x03", 7) + std::string(55, '\0'), "encrypt"},
      {"code.bin", std::string("\x16\x3a\x00\x00\x00\x00\x29", 7) + std::string(55, '\0'), "encrypt"},
      {"box.qma", entry, "open"},
      {"notes.txt", "plain words", "encrypt"},
      // Armored public keys go to the key manager whatever their name, a
      // line before the marker included; a marker deep in a text does not.
      {"ann.asc", "-----BEGIN QUILLMARK PUBLIC KEY-----\nComment: x\n\nAQID\n-----END QUILLMARK PUBLIC KEY-----\n",
       "keys"},
      {"mail.txt", "Here is my key:\n-----BEGIN QUILLMARK PUBLIC KEY-----\n", "keys"},
      {"late.txt", std::string(250, 'x') + "-----BEGIN QUILLMARK PUBLIC KEY-----\n", "keys"},
      {"long.txt", std::string(300, 'x') + "-----BEGIN QUILLMARK PUBLIC KEY-----\n", "encrypt"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(quillmark::VerbForFile(m_dir.Write(c.name, c.bytes).c_str()), c.verb) << c.name;
}

}  // namespace
