// Armored public keys: extraction from text and importing a text file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include "pubkey/armor.h"
#include "pubkey/key_envelope.h"
#include "pubkey/pubkey_exports.h"
#include "pubkey/pubkey_test_util.h"

namespace {

using qm::pubkey::ArmorPublicKey;
using qm::pubkey::ExtractArmoredKey;

// The destructor sets the record's heap back to null before the CPublicKey destructor runs, for
// the fixture's two records and for those the tests build themselves.
struct Owned : CPublicKey {
  ~Owned() { SetHeap(nullptr); }
};

class Armor : public ::testing::Test {
 protected:
  // The two records get different names, mail addresses and numbers, so ExpectSameFields can tell
  // which imported record landed in which slot.
  Armor() {
    pktest::Fill(m_first, {"First", "first@example.org", 1, 294});
    pktest::Fill(m_second, {"Second", "second@example.org", 2, 150});
  }
  // Imports `text` from a file with room for `capacity` records.
  pktest::ReadResult Import(const std::string& text, uint32_t capacity = 8) {
    pktest::ReadResult result;
    // Every slot starts as nullptr and the key vector points into result.records, so the records
    // the import produces are found there afterwards.
    result.records.assign(capacity, nullptr);
    QMKeyVector keys{result.records.data(), capacity};
    // The buffer is zeroed, so error stays empty when the import writes no message.
    char err[512] = {};
    const std::string path = m_dir.Write("import.txt", text);
    // The count is the number of records read, or -1 on failure, when err holds the message.
    result.count = QMImportKeyFile(path.c_str(), &m_heap, &keys, err, sizeof err);
    result.error = err;
    return result;
  }
  static std::string Envelope(const CAsymmKey& record) { return qm::pubkey::EncodeKeyEnvelope(record); }

  Owned m_first, m_second;
  qmtest::TempDir m_dir;
  QMHeap m_heap;
};

// The five parts are the begin line, the comment line, a blank line, the envelope and the end
// line. The envelope brings its own final line feed, so the end marker follows it directly.
TEST_F(Armor, ArmoredTextHasItsFiveParts) {
  const std::string text = ArmorPublicKey(m_first);
  const std::string expected = std::string("-----BEGIN QUILLMARK PUBLIC KEY-----\n") +
                               qm::pubkey::kArmorComment + "\n\n" + Envelope(m_first) +
                               "-----END QUILLMARK PUBLIC KEY-----\n";
  EXPECT_EQ(text, expected);
  // Extraction skips the comment line up to its '>', so the built-in comment must end in one.
  EXPECT_EQ(std::string(qm::pubkey::kArmorComment).back(), '>');
}

TEST_F(Armor, ExtractionGivesTheEnvelopeWithoutItsLastLineFeed) {
  const std::string envelope = Envelope(m_first);
  const std::string text = "Hello,\r\n" + ArmorPublicKey(m_first) + "Bye\n";
  size_t consumed = 0;
  // Only the envelope's last line feed is dropped. A CRLF before the begin marker does no harm.
  EXPECT_EQ(ExtractArmoredKey(text, &consumed), envelope.substr(0, envelope.size() - 1));
  // Consumed counts from the start of the whole text, so it includes the 8 bytes of "Hello,\r\n".
  EXPECT_EQ(consumed, text.find(qm::pubkey::kArmorEnd));
}

TEST_F(Armor, ExtractionCases) {
  const std::string envelope = Envelope(m_first);
  const std::string bare = envelope.substr(0, envelope.size() - 1);
  // A missing marker or an empty body gives an empty string. A comment line is optional and may
  // hold any text before its '>'. A line feed is dropped only when it sits right before the end
  // marker: with a byte between them, both stay.
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"no begin marker", "just text\n", ""},
      {"no end marker", "-----BEGIN QUILLMARK PUBLIC KEY-----\nc <x>\n\n" + envelope, ""},
      {"no comment line", "-----BEGIN QUILLMARK PUBLIC KEY-----\n\n" + envelope + "-----END QUILLMARK PUBLIC KEY-----", bare},
      {"comment line skipped up to its >", "-----BEGIN QUILLMARK PUBLIC KEY-----\nanything at all <a@b>\n\n" + envelope + "-----END QUILLMARK PUBLIC KEY-----", bare},
      {"empty body", "-----BEGIN QUILLMARK PUBLIC KEY-----\n-----END QUILLMARK PUBLIC KEY-----", ""},
      {"no line feed before the end marker",
       "-----BEGIN QUILLMARK PUBLIC KEY-----\nc <x>\n\n" + bare + "-----END QUILLMARK PUBLIC KEY-----", bare},
      {"a stray byte after the last line feed",
       "-----BEGIN QUILLMARK PUBLIC KEY-----\nc <x>\n\n" + envelope + "\x16-----END QUILLMARK PUBLIC KEY-----",
       envelope + "\x16"},
  };
  // A null consumed pointer is accepted.
  for (const auto& c : cases) EXPECT_EQ(ExtractArmoredKey(c.text, nullptr), c.expected) << c.name;
}

// Found by fuzzing: what was extracted, armored again, extracts to itself.
TEST_F(Armor, AnExtractedEnvelopeArmorsBackToItself) {
  // Each text is extracted, set into a record, armored again and extracted once more. The second
  // extraction must equal the first, including the fuzz input with a byte after the last line
  // feed.
  for (const std::string& text : {ArmorPublicKey(m_first),
                                  qmtest::ReadFile(QM_FUZZ_CORPUS_DIR "/armor/crash-byte-after-last-line-feed")}) {
    const std::string envelope = ExtractArmoredKey(text, nullptr);
    ASSERT_FALSE(envelope.empty());
    Owned record;
    record.SetEnvelop(reinterpret_cast<const uint8_t*>(envelope.data()), uint32_t(envelope.size()));
    EXPECT_EQ(ExtractArmoredKey(ArmorPublicKey(record), nullptr), envelope);
  }
}

TEST_F(Armor, ConsumedIsUntouchedWithoutABeginMarker) {
  size_t consumed = 12345;
  EXPECT_EQ(ExtractArmoredKey("nothing here", &consumed), "");
  // Without a begin marker, the value passed in comes back unchanged.
  EXPECT_EQ(consumed, 12345u);
}

TEST_F(Armor, TwoKeysImportInOrderAndTextAfterTheLastIsIgnored) {
  // Text before, between and after the keys is skipped. A trailing '>' or an incomplete begin
  // marker adds no record.
  const auto result = Import("Keys:\n" + ArmorPublicKey(m_first) + "\nand\n" + ArmorPublicKey(m_second) +
                             "trailing text with > and -----BEGIN nothing\n");
  ASSERT_EQ(result.count, 2) << result.error;
  pktest::ExpectSameFields(m_first, *result.records[0]);
  pktest::ExpectSameFields(m_second, *result.records[1]);
  // Imported records take the heap that was passed to the import.
  EXPECT_EQ(result.records[0]->GetHeap(), &m_heap);
}

TEST_F(Armor, AKeyWithoutCommentLineBeforeOneWithItImportsBoth) {
  std::string first = ArmorPublicKey(m_first);
  // The erased length runs from "Comment" through its own line feed (end index + 1 − start). This
  // leaves the begin line followed directly by the blank line.
  first.erase(first.find("Comment"), first.find('\n', first.find("Comment")) + 1 - first.find("Comment"));
  const auto result = Import(first + ArmorPublicKey(m_second));
  ASSERT_EQ(result.count, 2) << result.error;
  pktest::ExpectSameFields(m_first, *result.records[0]);
  pktest::ExpectSameFields(m_second, *result.records[1]);
}

TEST_F(Armor, CarriageReturnLineEndsImportTheSameRecord) {
  std::string text;
  // Every LF becomes CRLF, including the one that ends the envelope.
  for (char c : ArmorPublicKey(m_first)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto result = Import(text);
  ASSERT_EQ(result.count, 1) << result.error;
  pktest::ExpectSameFields(m_first, *result.records[0]);
}

TEST_F(Armor, TextWithoutKeysImportsNone) {
  EXPECT_EQ(Import("").count, 0);
  EXPECT_EQ(Import("no keys here\n").count, 0);
}

TEST_F(Armor, ImportStopsAtTheCapacityAndAtAZeroByte) {
  const std::string three = ArmorPublicKey(m_first) + ArmorPublicKey(m_second) + ArmorPublicKey(m_first);
  // With three keys in the text, the count stops at the capacity: 2 slots give 2 records and 0
  // slots give none.
  EXPECT_EQ(Import(three, 2).count, 2);
  EXPECT_EQ(Import(three, 0).count, 0);
  // A zero byte ends the text, so the key after it is never read.
  EXPECT_EQ(Import(ArmorPublicKey(m_first) + std::string(1, '\0') + ArmorPublicKey(m_second)).count, 1);
}

TEST_F(Armor, ImportFailuresAndTheirMessages) {
  std::string broken = ArmorPublicKey(m_second);
  // The 8 bytes right after the blank line are overwritten, which corrupts the second envelope's
  // start. The whole import then fails with -1, even though the first key is sound.
  broken.replace(broken.find("\n\n") + 2, 8, "AAAAAAAA");
  const auto bad = Import(ArmorPublicKey(m_first) + broken);
  EXPECT_EQ(bad.count, -1);
  EXPECT_EQ(bad.error, "BER decode error");

  std::vector<CAsymmKey*> items(2);
  QMKeyVector keys{items.data(), 2};
  char err[512] = {};
  const std::string missing = m_dir.File("missing.txt");
  EXPECT_EQ(QMImportKeyFile(missing.c_str(), &m_heap, &keys, err, sizeof err), -1);
  EXPECT_EQ(std::string(err), "File does not exist:\n" + missing);
}

TEST_F(Armor, FilesOf4GiBOrMoreAreRefused) {
  const std::string path = m_dir.File("huge.txt");
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Truncating to 1 << 32 bytes makes a sparse file of exactly 4 GiB. If the filesystem refuses,
  // the test is skipped.
  const bool sparse = ::ftruncate(fd, off_t(1) << 32) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse 4 GiB file here";
  std::vector<CAsymmKey*> items(2);
  QMKeyVector keys{items.data(), 2};
  char err[512] = {};
  EXPECT_EQ(QMImportKeyFile(path.c_str(), &m_heap, &keys, err, sizeof err), -1);
  EXPECT_EQ(std::string(err), "File is too large:\n" + path);
}

TEST_F(Armor, FuzzedArmorNeverCrashesTheImport) {
  const std::string text = ArmorPublicKey(m_first) + ArmorPublicKey(m_second);
  // Prefixes are taken every 3 bytes, starting from the empty text. The count must stay between -1
  // and the two keys present.
  for (size_t length = 0; length <= text.size(); length += 3) {
    const auto result = Import(text.substr(0, length));
    EXPECT_GE(result.count, -1);
    EXPECT_LE(result.count, 2);
  }
}

}  // namespace
