// The entry header read and written with the cipher alone: the bytes
// land where the layout says, the protected fields are not plain, parsing
// gives back every value, and a header cut short or of another version is
// refused with the codes the readers report.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "engine/format/entry_header.h"
#include "format_fixture.h"

namespace {

using namespace formattest;
using namespace qm::engine;

// One header shape. The label names the test instance through PrintTo and through the name
// generator below.
struct HeaderCase {
  const char* label;
  bool keyBased;
  std::string name;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.label; }

class EntryHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// The layout is the plain fields up to the key id, the key id only when key-based, the protected
// fixed part, one plain length byte, then the name. KeyBased_Short ends with a length byte of 1
// and one name byte.
TEST_P(EntryHeaderTest, EncodesAtTheLayoutsOffsetsAndParsesBack) {
  const HeaderCase& c = GetParam();
  KeyedEngine keyed(3);
  EntryHeader values = Values(keyed, c.name, c.keyBased, 1000);
  values.totalLength = 123456;
  const std::vector<uint8_t> bytes = EncodeEntryHeader(keyed.Cipher(), values);

  const size_t fields = kOffsetKeyId + (c.keyBased ? kKeyIdSize : 0);
  ASSERT_EQ(bytes.size(), fields + kProtectedFixed + 1 + c.name.size());
  EXPECT_EQ(bytes.size(), kHeaderBase + (c.keyBased ? kKeyIdSize : 0) + c.name.size());
  EXPECT_EQ(bytes[kOffsetVersion], kEntryVersion);
  EXPECT_EQ(GetU32(bytes.data() + kOffsetTotal), 123456u);
  EXPECT_EQ(bytes[kOffsetFlags], values.flags);
  EXPECT_EQ(bytes[kOffsetAlgMode], 3);
  EXPECT_EQ(0, std::memcmp(bytes.data() + kOffsetSalt, values.salt, kSaltSize));
  EXPECT_EQ(0, std::memcmp(bytes.data() + kOffsetKeyCheck, values.keyCheck, kKeyCheckSize));
  if (c.keyBased) {
    EXPECT_EQ(0, std::memcmp(bytes.data() + kOffsetKeyId, values.keyId, kKeyIdSize));
  }
  // sourceSize comes first after the plain fields and is encrypted, so the 3001 that Values stored
  // must not appear there as is.
  EXPECT_NE(GetU32(bytes.data() + fields), values.sourceSize) << "the size is protected";
  EXPECT_EQ(bytes[fields + kProtectedFixed], c.name.size()) << "the name's length stays plain";
  if (c.name.size() > 8) {
    EXPECT_NE(std::string(bytes.end() - c.name.size(), bytes.end()), c.name) << "the name is protected";
  }

  EntryHeader parsed;
  EXPECT_EQ(ParseEntryHeader(keyed.Cipher(), bytes.data(), bytes.size(), parsed), bytes.size());
  EXPECT_EQ(parsed.headerLength, bytes.size());
  EXPECT_EQ(parsed.version, kEntryVersion);
  EXPECT_EQ(parsed.totalLength, 123456u);
  EXPECT_EQ(parsed.flags, values.flags);
  EXPECT_EQ(parsed.algMode, 3);
  // A password header has no key id bytes, so the parsed key id stays at the default of
  // EntryHeader.
  EXPECT_EQ(0, std::memcmp(parsed.keyId, c.keyBased ? values.keyId : EntryHeader{}.keyId, kKeyIdSize));
  EXPECT_EQ(parsed.sourceSize, values.sourceSize);
  EXPECT_EQ(parsed.creation.dwLowDateTime, values.creation.dwLowDateTime);
  EXPECT_EQ(parsed.creation.dwHighDateTime, values.creation.dwHighDateTime);
  EXPECT_EQ(parsed.lastWrite.dwLowDateTime, values.lastWrite.dwLowDateTime);
  EXPECT_EQ(parsed.lastWrite.dwHighDateTime, values.lastWrite.dwHighDateTime);
  EXPECT_EQ(parsed.nameLength, c.name.size());
  EXPECT_EQ(parsed.name, c.name);

  // Bytes behind the header belong to the chunks and change nothing.
  std::vector<uint8_t> longer = bytes;
  // 40 trailing bytes must not change the parse. The returned length is still only the header's,
  // which tells a reader where the chunks begin.
  longer.resize(bytes.size() + 40, 0xEE);
  EXPECT_EQ(ParseEntryHeader(keyed.Cipher(), longer.data(), longer.size(), parsed), bytes.size());
  EXPECT_EQ(parsed.name, c.name);
}

// Every prefix from 0 bytes to one byte short must fail as QM_BAD_CHECKSUM. With the version byte
// intact, this holds for the empty prefix too.
TEST_P(EntryHeaderTest, AHeaderCutShortIsAChecksumMismatch) {
  const HeaderCase& c = GetParam();
  KeyedEngine keyed(3);
  const std::vector<uint8_t> bytes = EncodeEntryHeader(keyed.Cipher(), Values(keyed, c.name, c.keyBased, 10));
  for (size_t length = 0; length < bytes.size(); ++length) {
    EntryHeader parsed;
    EXPECT_EQ(CodeOf([&] { ParseEntryHeader(keyed.Cipher(), bytes.data(), length, parsed); }), QM_BAD_CHECKSUM)
        << length << " of " << bytes.size() << " bytes";
  }
}

// The longest case uses exactly kMaxNameLength bytes, the most the length byte allows.
INSTANTIATE_TEST_SUITE_P(Headers, EntryHeaderTest,
                         ::testing::Values(HeaderCase{"Password_EmptyName", false, ""},
                                           HeaderCase{"Password_Folder", false, "sub\\dir\\notes.txt"},
                                           HeaderCase{"KeyBased_Short", true, "a"},
                                           HeaderCase{"KeyBased_Longest", true, std::string(kMaxNameLength, 'n')}),
                         [](const auto& info) { return std::string(info.param.label); });

// The version byte is checked before length or content. Even a one-byte input with a lower or
// higher version, or the public-key archive's version, gives QM_NEWER_VERSION rather than a
// checksum mismatch.
TEST(EntryHeader, AnotherVersionIsRefusedBeforeAnythingElseIsRead) {
  KeyedEngine keyed(3);
  std::vector<uint8_t> bytes = EncodeEntryHeader(keyed.Cipher(), Values(keyed, "x.txt", false, 10));
  for (const uint8_t version : {uint8_t(kEntryVersion - 1), uint8_t(kEntryVersion + 1), kPKArchiveVersion}) {
    bytes[kOffsetVersion] = version;
    EntryHeader parsed;
    EXPECT_EQ(CodeOf([&] { ParseEntryHeader(keyed.Cipher(), bytes.data(), bytes.size(), parsed); }),
              QM_NEWER_VERSION)
        << int(version);
    EXPECT_EQ(CodeOf([&] { ParseEntryHeader(keyed.Cipher(), bytes.data(), 1, parsed); }), QM_NEWER_VERSION);
  }
  // An archive and a public-key archive are told apart by this byte.
  EXPECT_NE(kEntryVersion, kPKArchiveVersion);
}

// One byte over kMaxNameLength must throw std::length_error instead of writing a wrapped length.
TEST(EntryHeader, ANameLongerThanTheLengthByteIsNotEncoded) {
  KeyedEngine keyed(3);
  const EntryHeader values = Values(keyed, std::string(kMaxNameLength + 1, 'n'), false, 10);
  EXPECT_THROW(EncodeEntryHeader(keyed.Cipher(), values), std::length_error);
}

}  // namespace
