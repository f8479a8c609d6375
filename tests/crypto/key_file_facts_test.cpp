// What a key file shows of itself: its key ID and the ciphers that fit its
// length, never its key.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "crypto/key_files.h"
#include "support/test_env.h"

using namespace qm::crypto;

namespace {

// A key ID whose text form is known, then key and IV bytes of a pattern that
// appears in no GUID text.
const std::string kKeyId("\x1B\x4E\x28\xBA\x2F\xA1\x11\xD2\x88\x3F\x00\x16\xD3\xCC\xA4\x27", 16);
constexpr char kKeyIdText[] = "{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}";

std::string Secretish(size_t length) {
  std::string bytes;
  for (size_t i = 0; i < length; ++i) bytes += char(0xC0 + (i * 7) % 61);
  return bytes;
}

std::string Hex(const std::string& bytes, const char* digits, const char* gap) {
  std::string text;
  for (unsigned char b : bytes) {
    if (!text.empty()) text += gap;
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

TEST(KeyFileFacts, NameTheKeyIdAndTheCiphersOfTheLength) {
  struct Case {
    size_t length;
    const char* ciphers;  // null: fits none
  };
  const Case cases[] = {
      {64, "Cipher: AES (256-bit key), CAST-256 (256-bit key), Serpent (256-bit key) or Twofish (256-bit key)"},
      {48, "Cipher: Square (128-bit key) or TripleDES (192-bit key)"},
      {96, "Cipher: Blowfish (576-bit key)\n"},
      {287, "Cipher: RC-6 (2040-bit key)\n"},
      {65, nullptr},
      {16, nullptr},
  };
  qmtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string body = Secretish(c.length - kKeyId.size());
    const std::string path = dir.Write("k" + std::to_string(c.length) + ".qmk", kKeyId + body);
    KeyFileFacts facts;
    ASSERT_TRUE(ReadKeyFileFacts(path, facts));
    EXPECT_EQ(facts.size, int64_t(c.length));
    const std::string text = DescribeKeyFile("mine.qmk", facts);
    if (c.ciphers) {
      EXPECT_EQ(text.rfind("mine.qmk is a Quillmark key file.", 0), 0u) << text;
      EXPECT_NE(text.find(std::string("Key ID: ") + kKeyIdText), std::string::npos) << text;
      EXPECT_NE(text.find(c.ciphers), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, "mine.qmk is not a Quillmark key file: its length (" + std::to_string(c.length) +
                          " bytes) fits no cipher.");
    }
    // No key byte in any form a reader could copy.
    if (body.empty()) continue;
    const std::string probe = body.substr(0, 4);
    for (const std::string& form : {probe, Hex(probe, "0123456789ABCDEF", ""), Hex(probe, "0123456789abcdef", ""),
                                    Hex(probe, "0123456789ABCDEF", " "), Hex(probe, "0123456789abcdef", " ")})
      EXPECT_EQ(text.find(form), std::string::npos) << form << " in " << text;
  }
}

TEST(KeyFileFacts, AFileTooShortOrMissingHasNone) {
  qmtest::TempDir dir;
  KeyFileFacts facts;
  EXPECT_FALSE(ReadKeyFileFacts(dir.Write("short.qmk", kKeyId.substr(0, 15)), facts));
  EXPECT_FALSE(ReadKeyFileFacts(dir.File("missing.qmk"), facts));
}

}  // namespace
