// Encryption of byte strings through the two exported operations.
#include <cstring>
#include <string>
#include <vector>

#include "crypto/key_test_util.h"
#include "qmprocs/qmprocs.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

using namespace qm::crypto;

namespace {

using Buffer = std::vector<uint8_t>;

// What one export call left behind. Output is cut to the reported length only on success; on
// failure it keeps all capacity + 8 bytes so the sentinel fill can be checked.
struct Outcome {
  int result = 0;
  Buffer output;
  uint32_t length = 0;
  std::string error;
};

// Picks either export by the flag. The error buffer starts as "untouched" so a test can tell
// whether the export wrote to it.
Outcome RunString(bool encrypt, const Buffer& input, uint32_t capacity, const void* material, int32_t kind,
            int32_t code) {
  Outcome o;
  o.output.assign(capacity + 8, 0xEE);  // room to see writes past the capacity
  o.length = capacity;
  char err[256] = "untouched";
  auto* op = encrypt ? &QMEncryptString : &QMDecryptString;
  o.result = op(input.data(), int32_t(input.size()), o.output.data(), &o.length, material, kind, code,
                nullptr, err, sizeof err);
  o.error = err;
  // Failure leaves the buffer at full size. TooSmallBufferTouchesNothing compares every byte,
  // sentinels included, against 0xEE.
  if (o.result) o.output.resize(o.length);
  return o;
}

Outcome Encrypt(const Buffer& in, const void* material, int32_t kind, int32_t code, uint32_t capacity = 64) {
  return RunString(true, in, capacity, material, kind, code);
}
Outcome Decrypt(const Buffer& in, const void* material, int32_t kind, int32_t code, uint32_t capacity = 64) {
  return RunString(false, in, capacity, material, kind, code);
}

const Buffer kHello = {'h', 'e', 'l', 'l', 'o'};

// Each case gives the length after encryption and after decryption. For example, code 1 turns the
// five bytes of hello into 16 and decrypts to hello plus 11 zero bytes. Codes 3, 4 and 39 keep
// five bytes.
TEST(StringCrypt, OutputLengthFollowsTheMode) {
  struct Case {
    int32_t code;
    size_t encrypted, decrypted;
  } cases[] = {{1, 16, 16}, {2, 16, 16}, {3, 5, 5}, {4, 5, 5}, {5, 8, 8}, {39, 5, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const Outcome enc = Encrypt(kHello, "password", 0, c.code);
    ASSERT_EQ(enc.result, 1) << enc.error;
    EXPECT_EQ(enc.output.size(), c.encrypted);
    // Rules out an output that is only zeros of the expected length.
    EXPECT_NE(enc.output, Buffer(enc.output.size(), 0));
    const Outcome dec = Decrypt(enc.output, "password", 0, c.code);
    ASSERT_EQ(dec.result, 1) << dec.error;
    Buffer expected = kHello;
    expected.resize(c.decrypted, 0);  // block modes keep their zero fill
    EXPECT_EQ(dec.output, expected);
  }
}

TEST(StringCrypt, SameInputGivesSameOutputAndMatchesTheEngine) {
  const Outcome a = Encrypt(kHello, "password", 0, 3);
  const Outcome b = Encrypt(kHello, "password", 0, 3);
  ASSERT_EQ(a.result, 1);
  EXPECT_EQ(a.output, b.output);

  // The key comes from the password with an all-zero salt, the stream from the IV.
  qmtest::KeyedEngine reference(ALG_AES, 3);
  // The reference engine is restarted so its output matches a single export call, which starts
  // fresh each time, as a == b shows.
  reference.key.GenerateKeyFromPassword("password", 0);
  reference.engine.Restart();
  const Bytes expected = reference.engine.Encrypt(kHello.data(), kHello.size());
  EXPECT_EQ(a.output, Buffer(expected.begin(), expected.end()));

  // The password is case-sensitive.
  EXPECT_NE(Encrypt(kHello, "Password", 0, 3).output, a.output);
}

// Only the low byte of code and kind counts. Code 0, 0x100 and 0x7FFFFF00 all have low byte 0 and
// give the same output as code 1. 0x203 acts as 3, and kind 0x100 acts as kind 0.
TEST(StringCrypt, CodeAndKindUseTheirLowByte) {
  const Outcome code1 = Encrypt(kHello, "pw", 0, 1);
  for (int32_t code : {0, 0x100, 0x7FFFFF00}) EXPECT_EQ(Encrypt(kHello, "pw", 0, code).output, code1.output) << code;
  EXPECT_EQ(Encrypt(kHello, "pw", 0, 0x203).output, Encrypt(kHello, "pw", 0, 3).output);
  EXPECT_EQ(Encrypt(kHello, "pw", 0x100, 3).output, Encrypt(kHello, "pw", 0, 3).output)
      << "kind 0x100 is a password";
}

// The 64-byte block (bytes i*11 truncated to char) is given once as a file path with kind 1 and
// once in memory with kind 2. Both keys must encrypt alike and unlike a password.
TEST(StringCrypt, KeyFileAndRawBlockGiveTheSameResult) {
  qmtest::TempDir dir;
  std::string block(16 + 32 + 16, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 11);
  const std::string path = dir.Write("k.qmk", block);
  const Outcome fromFile = Encrypt(kHello, path.c_str(), 1, 2);
  const Outcome fromBlock = Encrypt(kHello, block.data(), 2, 2);
  ASSERT_EQ(fromFile.result, 1) << fromFile.error;
  EXPECT_EQ(fromFile.output, fromBlock.output);
  EXPECT_NE(fromFile.output, Encrypt(kHello, "pw", 0, 2).output);
  const Outcome back = Decrypt(fromFile.output, path.c_str(), 1, 2);
  // Only the first five bytes are compared because code 2 pads hello to 16 on the way back.
  EXPECT_EQ(Buffer(back.output.begin(), back.output.begin() + 5), kHello);
}

// A failed call must leave the length at the capacity and every byte at 0xEE. Code 1 needs 16
// bytes for hello, code 3 needs five, and decrypting 16 bytes needs 16.
TEST(StringCrypt, TooSmallBufferTouchesNothing) {
  const Buffer sixteen(16, 0x33);
  struct Case {
    bool encrypt;
    Buffer input;
    int32_t code;
    uint32_t capacity;
    const char* message;
  } cases[] = {
      {true, kHello, 1, 15, "Output buffer is too small for encrypted string."},
      {true, kHello, 3, 4, "Output buffer is too small for encrypted string."},
      {false, sixteen, 1, 15, "Output buffer is too small for decrypted string."},
      {false, sixteen, 2, 0, "Output buffer is too small for decrypted string."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + std::to_string(c.capacity));
    const Outcome o = RunString(c.encrypt, c.input, c.capacity, "pw", 0, c.code);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, c.message);
    EXPECT_EQ(o.length, c.capacity);
    EXPECT_EQ(o.output, Buffer(c.capacity + 8, 0xEE));
  }
  // Exactly enough room succeeds.
  EXPECT_EQ(Encrypt(kHello, "pw", 0, 1, 16).result, 1);
}

// Empty input needs no room even under codes 1 and 2, which pad non-empty input to 16.
TEST(StringCrypt, EmptyInputGivesEmptyOutput) {
  for (int32_t code : {1, 2, 3, 4}) {
    const Outcome o = Encrypt({}, "pw", 0, code, 0);
    EXPECT_EQ(o.result, 1) << o.error;
    EXPECT_EQ(o.length, 0u);
  }
}

// Every failure leaves the length at the 64-byte capacity. A missing key file is reported as a bad
// key, not as a read failure. A 63-byte file, or a 64-byte file under code 33, is refused with the
// read message. Code 41 is refused, while 39 was accepted above.
TEST(StringCrypt, FailuresReachTheErrorBuffer) {
  qmtest::TempDir dir;
  const std::string corrupted = "Invalid encryption key or file content is corrupted.";
  struct Case {
    const char* name;
    std::string material;
    int32_t kind, code;
    std::string message;
  } cases[] = {
      {"missing key file", dir.File("none.qmk"), 1, 1, corrupted},
      {"wrong-size key file", dir.Write("k.qmk", std::string(63, 'k')), 1, 1,
       "Failed to read key file. Probably, the archive was not encrypted with the maximal key length."},
      {"AES key file for TripleDES", dir.Write("aes.qmk", std::string(64, 'k')), 1, 33,
       "Failed to read key file. Probably, the archive was not encrypted with the maximal key length."},
      {"code beyond the catalogue", "pw", 0, 41, "Wrong value of Algorithm or Mode"},
  };
  for (const auto& c : cases) {
    const Outcome o = Encrypt(kHello, c.material.c_str(), c.kind, c.code);
    EXPECT_EQ(o.result, 0) << c.name;
    EXPECT_EQ(o.error, c.message) << c.name;
    EXPECT_EQ(o.length, 64u) << c.name;
  }
}

// A 16-byte error buffer holds 15 characters and the terminator, so the bad-key message is cut to
// "Invalid encrypt". With no error buffer, the message goes to a message box instead.
TEST(StringCrypt, ShortErrorBufferAndNoBuffer) {
  uint8_t out[16];
  uint32_t length = sizeof out;
  char err[16];
  EXPECT_EQ(QMEncryptString(kHello.data(), 5, out, &length, "/nonexistent/k.qmk", 1, 1, nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "Invalid encrypt");

  // While scoped lives, the message boxes shown are recorded in ui.Boxes().
  qm::platform::ScriptedUi ui;
  qm::platform::ScopedUi scoped(ui);
  length = 4;
  EXPECT_EQ(QMDecryptString(kHello.data(), 5, out, &length, "pw", 0, 1, nullptr, nullptr, 0), 0);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Output buffer is too small for decrypted string.");
}

// Nothing checks the key on decryption. A wrong password still returns success and five bytes,
// just not hello.
TEST(StringCrypt, WrongPasswordIsNotDetected) {
  const Outcome enc = Encrypt(kHello, "right", 0, 4);
  const Outcome dec = Decrypt(enc.output, "wrong", 0, 4);
  EXPECT_EQ(dec.result, 1);
  EXPECT_EQ(dec.output.size(), 5u);
  EXPECT_NE(dec.output, kHello);
}

// A negative length, null input, null length pointer, null output or null key material each return
// 0. Length stays at 16 throughout, so none of these calls wrote through it.
TEST(StringCrypt, BadArgumentsFailCleanly) {
  uint8_t out[16];
  uint32_t length = sizeof out;
  char err[128];
  EXPECT_EQ(QMEncryptString(kHello.data(), -1, out, &length, "pw", 0, 1, nullptr, err, sizeof err), 0);
  EXPECT_EQ(QMEncryptString(nullptr, 5, out, &length, "pw", 0, 1, nullptr, err, sizeof err), 0);
  EXPECT_EQ(QMEncryptString(kHello.data(), 5, out, nullptr, "pw", 0, 1, nullptr, err, sizeof err), 0);
  EXPECT_EQ(QMEncryptString(kHello.data(), 5, nullptr, &length, "pw", 0, 1, nullptr, err, sizeof err), 0);
  EXPECT_EQ(QMEncryptString(kHello.data(), 5, out, &length, nullptr, 0, 1, nullptr, err, sizeof err), 0);
  EXPECT_EQ(length, sizeof out);
}

}  // namespace
