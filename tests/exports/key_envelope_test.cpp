// The record envelope: exact DER fields, Base64 line breaks, decoding and
// its failures.
#include <gtest/gtest.h>

#include <crypto++/asn.h>

#include <random>
#include <string>

#include "frame/qm_exception.h"
#include "pubkey/key_envelope.h"
#include "pubkey/pubkey_exports.h"
#include "pubkey/pubkey_test_util.h"

namespace {

using qm::pubkey::EncodeEnvelopeBase64;
using qm::pubkey::EncodeKeyEnvelope;
using qm::pubkey::EncodeKeyFields;
using qm::pubkey::ParseKeyEnvelope;

// RFC 4648 Base64 written out here, so the library's encoder is checked
// against an independent one.
std::string PlainBase64(const std::string& in) {
  // Builds a 24-bit value from each group of 3 bytes and emits four 6-bit indexes. Missing bytes
  // in the last group read as zero, and their output positions become '='. For example, the single
  // byte 0x4D gives v = 0x4D0000, indexes 19 and 16, and so "TQ==".
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // The cast to uint8_t stops a negative char from sign-extending into the upper bits of v.
    uint32_t v = uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= uint8_t(in[i + 2]);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += i + 1 < in.size() ? alphabet[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? alphabet[v & 63] : '=';
  }
  return out;
}

std::string Hex(const std::string& hex) {
  std::string out;
  // Turns each pair of hex digits into one byte. Because of the i + 1 bound, an odd trailing digit
  // is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Detaches the test's own record from any heap before the CPublicKey destructor runs.
struct OwnedRecord : CPublicKey {
  ~OwnedRecord() { SetHeap(nullptr); }
};

// Hands over the string's bytes and exact length, so characters such as '\r' or '\t' reach the
// decoder as they are.
void Parse(const std::string& text, CAsymmKey& record) {
  ParseKeyEnvelope(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), record);
}

TEST(KeyEnvelope, FieldsAreTheExactDerSequence) {
  OwnedRecord record;
  const uint8_t id[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const uint8_t time[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  const uint8_t key[3] = {0xAA, 0xBB, 0xCC};
  record.SetKeyID(id);
  record.SetUserName("Ann");
  record.SetEmail("a@b.c");
  record.SetCreationTimeFromStr(time);
  record.SetKeySize(2048);
  record.SetKey(key, 3);
  // The fields are written in setter order, each as a tag, a one-byte length and its contents; the
  // key size 2048 takes two content bytes.
  const std::string expected = Hex(
      "020101"
      "0410000102030405060708090a0b0c0d0e0f"
      "0403416e6e"
      "04056140622e63"
      "04081020304050607080"
      "02020800"
      "0403aabbcc");
  EXPECT_EQ(EncodeKeyFields(record), expected);
}

TEST(KeyEnvelope, IntegersAreMinimalUnsignedBigEndian) {
  const struct {
    uint32_t value;
    const char* der;
  } cases[] = {{0, "020100"}, {0x7F, "02017f"}, {0x80, "02020080"}, {2048, "02020800"},
               {0x8000, "0203008000"}, {0xFFFFFFFF, "020500ffffffff"}};
  for (const auto& c : cases) {
    OwnedRecord record;
    record.SetKeySize(c.value);
    const std::string fields = EncodeKeyFields(record);
    // version(3) + id(18) + name(2) + email(2) + time(10) come first.
    EXPECT_EQ(fields.substr(35, fields.size() - 35 - 2), Hex(c.der)) << c.value;
  }
}

TEST(KeyEnvelope, LinesOf72CharactersEachEndedByOneLineFeed) {
  const struct {
    size_t bytes;
    std::vector<size_t> lines;
  } cases[] = {{54, {72}}, {55, {72, 4}}, {108, {72, 72}}, {1, {4}}};
  for (const auto& c : cases) {
    std::string data(c.bytes, '\0');
    // Gives varying byte values so that the groups do not all encode alike.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 37 + 11);
    const std::string text = EncodeEnvelopeBase64(data);
    std::string joined, expected;
    size_t at = 0;
    for (size_t length : c.lines) {
      ASSERT_GE(text.size(), at + length + 1) << c.bytes;
      EXPECT_EQ(text[at + length], '\n') << c.bytes;
      joined += text.substr(at, length);
      at += length + 1;
    }
    // Nothing may follow the last line feed.
    EXPECT_EQ(at, text.size()) << c.bytes << " bytes give " << text.size() << " characters";
    EXPECT_EQ(joined, PlainBase64(data)) << c.bytes;
  }
}

TEST(KeyEnvelope, A54ByteRecordIs72CharactersAndOneLineFeed) {
  OwnedRecord record;
  pktest::Fill(record, {"Ann", "a@b.c", 1, 5});
  // These fields come to exactly 54 bytes, so the envelope is one full line of 72 characters plus
  // its line feed.
  ASSERT_EQ(EncodeKeyFields(record).size(), 54u);
  const std::string text = EncodeKeyEnvelope(record);
  EXPECT_EQ(text.size(), 73u);
  EXPECT_EQ(text.find('\n'), 72u);
}

TEST(KeyEnvelope, EncodedAndDecodedAgainEqualFieldByField) {
  OwnedRecord original, decoded;
  pktest::Fill(original, {"Zoë Example", "zoe@example.org", 7, 294});
  const std::string text = EncodeKeyEnvelope(original);
  Parse(text, decoded);
  pktest::ExpectSameFields(original, decoded);
  // The decoded record keeps the exact text it was parsed from, both its length and its bytes.
  ASSERT_EQ(decoded.GetEnvLen(), text.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.GetEnvelop()), text.size()), text);
}

TEST(KeyEnvelope, DecodingSkipsCharactersOutsideTheAlphabet) {
  OwnedRecord original, decoded;
  pktest::Fill(original, {"Bo", "bo@example.org", 3, 40});
  std::string text;
  // Replaces each line feed with CR, LF, space and tab, all of which the decoder must skip.
  for (char c : EncodeKeyEnvelope(original)) text += c == '\n' ? std::string("\r\n \t") : std::string(1, c);
  Parse(text, decoded);
  pktest::ExpectSameFields(original, decoded);
}

TEST(KeyEnvelope, TextFieldsEndAtTheirFirstZeroByte) {
  // The name field has a zero byte inside its five content bytes, and the e-mail and key fields
  // are empty.
  const std::string fields = Hex("020101" "0410000102030405060708090a0b0c0d0e0f" "040561620063640400"
                                 "04081020304050607080" "02020800" "0400");
  OwnedRecord record;
  Parse(EncodeEnvelopeBase64(fields), record);
  EXPECT_STREQ(record.GetUserName(), "ab");
  EXPECT_STREQ(record.GetEmail(), "");
  EXPECT_EQ(record.GetKeyLen(), 0u);
}

// Only version 1 is accepted. Version 2 raises a CQMException with code 1.
TEST(KeyEnvelope, VersionTwoIsRefusedWithCodeOne) {
  const std::string fields = Hex("020102" "0410000102030405060708090a0b0c0d0e0f" "0400" "0400"
                                 "04081020304050607080" "02020800" "0400");
  OwnedRecord record;
  try {
    Parse(EncodeEnvelopeBase64(fields), record);
    FAIL() << "version 2 was accepted";
  } catch (CQMException* e) {
    EXPECT_EQ(e->Code(), 1);
    e->Delete();
  }
  char err[64] = {};
  const std::string text = EncodeEnvelopeBase64(fields);
  // Through the export, the same refusal gives 0 and the text for code 1.
  EXPECT_EQ(QMParseKeyEnvelope2(text.c_str(), &record, err, sizeof err), 0);
  EXPECT_STREQ(err, "Cannot read or write the data.");
}

// Well-formed DER with an 8-byte key id, or a 4-byte time, is still refused with BERDecodeErr,
// because those fields have fixed sizes.
TEST(KeyEnvelope, ShortKeyIdOrTimeIsADecodingError) {
  const std::string shortId = Hex("020101" "0408000102030405060708" "0400" "0400"
                                  "04081020304050607080" "02020800" "0400");
  const std::string shortTime = Hex("020101" "0410000102030405060708090a0b0c0d0e0f" "0400" "0400"
                                    "0404102030" "02020800" "0400");
  for (const std::string& fields : {shortId, shortTime}) {
    OwnedRecord record;
    EXPECT_THROW(Parse(EncodeEnvelopeBase64(fields), record), CryptoPP::BERDecodeErr);
  }
}

TEST(KeyEnvelope, EveryTruncationFailsWithTheDecodingError) {
  OwnedRecord original;
  pktest::Fill(original, {"Name", "name@example.org", 2, 300});
  const std::string fields = EncodeKeyFields(original);
  // Every prefix of the fields, including the empty one, must throw BERDecodeErr rather than yield
  // a partly filled record.
  for (size_t length = 0; length < fields.size(); ++length) {
    OwnedRecord record;
    EXPECT_THROW(Parse(EncodeEnvelopeBase64(fields.substr(0, length)), record), CryptoPP::BERDecodeErr)
        << length;
  }
}

TEST(KeyEnvelope, CorruptedTextNeverCrashesTheDecoder) {
  OwnedRecord original;
  pktest::Fill(original, {"Name", "name@example.org", 4, 300});
  const std::string text = EncodeKeyEnvelope(original);
  // A fixed seed makes the damage the same on every run.
  std::mt19937 random(20261212);
  for (int round = 0; round < 2000; ++round) {
    // Keeps a random prefix, which may be empty or whole, and then overwrites 1 to 4 random
    // positions with random bytes.
    std::string damaged = text.substr(0, random() % (text.size() + 1));
    for (int flips = 1 + random() % 4; flips > 0 && !damaged.empty(); --flips)
      damaged[random() % damaged.size()] = char(random());
    OwnedRecord record;
    try {
      // Success and either of the two exception kinds are all accepted here. Any other exception
      // escapes the loop and fails the test.
      Parse(damaged, record);
    } catch (const std::exception&) {
    } catch (CQMException* e) {
      e->Delete();
    }
  }
}

TEST(KeyEnvelope, ExportsReportTheDecodingErrorByItsText) {
  OwnedRecord record;
  char err[64] = {};
  // Valid Base64 whose bytes do not form the fields. Both exports return 0 and write
  // BERDecodeErr's text.
  EXPECT_EQ(QMParseKeyEnvelope("AAAA\n", &record, err, sizeof err), 0);
  EXPECT_STREQ(err, "BER decode error");
  EXPECT_EQ(QMParseKeyEnvelope2("AAAA\n", &record, err, sizeof err), 0);
  EXPECT_STREQ(err, "BER decode error");

  OwnedRecord original;
  pktest::Fill(original, {"Ok", "ok@example.org", 5, 20});
  const std::string text = EncodeKeyEnvelope(original);
  // A good envelope gives 1 and fills the record; a null text gives 0.
  EXPECT_EQ(QMParseKeyEnvelope(text.c_str(), &record, err, sizeof err), 1);
  pktest::ExpectSameFields(original, record);
  EXPECT_EQ(QMParseKeyEnvelope(nullptr, &record, err, sizeof err), 0);
}

}  // namespace
