/*
 * Checks GUID text parsing and printing, conversion between a GUID and a 16-byte key ID, and
 * random GUID creation. One known value is tried in every form: parsed into its fields, turned
 * into key ID bytes, and printed back as braced uppercase text. Parsing accepts optional braces
 * and either case, and leaves the output untouched on failure. New GUIDs must carry the version
 * and variant bits, and 64 of them must all differ.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/guid.h"

using namespace qm::platform;

namespace {

// The registry text of a GUID reads its key ID bytes in order.
const char kText[] = "{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}";
const uint8_t kKeyId[16] = {0x1B, 0x4E, 0x28, 0xBA, 0x2F, 0xA1, 0x11, 0xD2,
                            0x88, 0x3F, 0x00, 0x16, 0xD3, 0xCC, 0xA4, 0x27};

TEST(Guid, KnownVectorInEveryForm) {
  GUID guid;
  ASSERT_TRUE(ParseGuid(kText, &guid));
  EXPECT_EQ(guid.Data1, 0x1B4E28BAu);
  EXPECT_EQ(guid.Data2, 0x2FA1u);
  EXPECT_EQ(guid.Data3, 0x11D2u);
  EXPECT_EQ(guid.Data4[0], 0x88u);
  EXPECT_EQ(guid.Data4[7], 0x27u);

  uint8_t keyId[16];
  GuidToKeyId(guid, keyId);
  EXPECT_EQ(std::memcmp(keyId, kKeyId, 16), 0);
  const GUID back = KeyIdToGuid(kKeyId);
  EXPECT_EQ(GuidToString(back), kText);
}

TEST(Guid, ParsingAcceptsBracesAndAnyCaseOnly) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}", true},
      {"1b4e28ba-2fa1-11d2-883f-0016d3cca427", true},
      {"{1b4e28ba-2FA1-11d2-883F-0016d3cca427}", true},
      {"{1B4E28BA-2FA1-11D2-883F-0016D3CCA427", false},
      {"1B4E28BA2FA111D2883F0016D3CCA427", false},
      {"{1B4E28BA-2FA1-11D2-883F-0016D3CCA42G}", false},
      {"{1B4E28BA-2FA1-11D2-883F+0016D3CCA427}", false},
      {"", false},
  };
  for (const Case& c : cases) {
    GUID guid;
    // The sentinel 7 reveals whether a failed parse wrote into the GUID.
    guid.Data1 = 7;
    EXPECT_EQ(ParseGuid(c.text, &guid), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(GuidToString(guid), kText);
    else
      EXPECT_EQ(guid.Data1, 7u) << "a failed parse leaves the GUID alone";
  }
}

TEST(Guid, NewGuidsAreRandomVersionFour) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const GUID guid = NewGuid();
    EXPECT_FALSE(IsNullGuid(guid));
    // The top four bits of Data3 must be 4, and the top two bits of Data4[0] must be binary 10.
    EXPECT_EQ(guid.Data3 >> 12, 4u);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80u);
    seen.insert(GuidToString(guid));
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_TRUE(IsNullGuid(GUID{}));
  GUID lastByte;
  lastByte.Data4[7] = 1;
  EXPECT_FALSE(IsNullGuid(lastByte));
}

}  // namespace
