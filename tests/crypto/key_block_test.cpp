// The key as bytes in its two layouts: the bytes are those the key windows
// assembled by hand before they shared one function (the Encrypt dialog's
// and the decryption question's key material; the key exports' and the
// Session page's secret), and every layout reads back the key it was made of.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/key_block.h"
#include "crypto/key_test_util.h"

using qm::crypto::DecodeKeyBlock;
using qm::crypto::EncodeKeyBlock;
using qm::crypto::KeyBlockLayout;
using qm::crypto::ALG_AES;
using qm::crypto::ALG_BLOWFISH;
using qmtest::Bytes;
using qmtest::Hex;
using qmtest::KeyedEngine;

namespace {

struct Case {
  const char* name;
  unsigned algorithm;
  unsigned keyLength;
  const char* padded;  // key ID, key with zeros to the longest key, IV
  const char* packed;  // key, IV
};

// Key ID A0..AF, key bytes 01, 02, ..., IV F0, F1, ...
const Case kCases[] = {
    {"Aes32", ALG_AES, 32,
     "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0102030405060708090a0b0c0d0e0f10"
     "1112131415161718191a1b1c1d1e1f20f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
     "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"},
    {"Aes24", ALG_AES, 24,
     "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0102030405060708090a0b0c0d0e0f10"
     "11121314151617180000000000000000f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     "0102030405060708090a0b0c0d0e0f101112131415161718f0f1f2f3f4f5f6f7"
     "f8f9fafbfcfdfeff"},
    {"Blowfish72", ALG_BLOWFISH, 72,
     "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0102030405060708090a0b0c0d0e0f10"
     "1112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f30"
     "3132333435363738393a3b3c3d3e3f404142434445464748f0f1f2f3f4f5f6f7",
     "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
     "2122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f40"
     "4142434445464748f0f1f2f3f4f5f6f7"},
    {"Blowfish16", ALG_BLOWFISH, 16,
     "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0102030405060708090a0b0c0d0e0f10"
     "0000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000f0f1f2f3f4f5f6f7",
     "0102030405060708090a0b0c0d0e0f10f0f1f2f3f4f5f6f7"},
};

void SetKnownKey(KeyedEngine& k, unsigned length) {
  uint8_t id[16], key[255], iv[16];
  for (int i = 0; i < 16; ++i) id[i] = uint8_t(0xA0 + i);
  for (int i = 0; i < 255; ++i) key[i] = uint8_t(i + 1);
  for (int i = 0; i < 16; ++i) iv[i] = uint8_t(0xF0 + i);
  k.key.SetKeyInfo(id, key, iv, int(length));
}

std::vector<uint8_t> Of(const qm::platform::Secret& s) { return Bytes(s.data(), s.size()); }

TEST(KeyBlock, EachLayoutGivesTheBytesTheWindowsGaveAndReadsBackItsKey) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyedEngine k(c.algorithm, 2);
    SetKnownKey(k, c.keyLength);
    const unsigned blockSize = k.engine.BlockSize(), maxLength = k.engine.MaxKeyLength();
    qm::platform::Secret padded, packed;
    EncodeKeyBlock(k.key, KeyBlockLayout::Padded, padded);
    EncodeKeyBlock(k.key, KeyBlockLayout::Packed, packed);
    EXPECT_EQ(Of(padded), Hex(c.padded));
    EXPECT_EQ(Of(packed), Hex(c.packed));

    // Packed keeps the key's length; padded reads back the longest key, the
    // given bytes followed by the padding's zeros.
    KeyedEngine fromPacked(c.algorithm, 2);
    ASSERT_TRUE(DecodeKeyBlock(fromPacked.key, KeyBlockLayout::Packed, packed.data(), packed.size(),
                               k.key.GetKeyIDStr()));
    EXPECT_EQ(fromPacked.key.GetKeyLen(), c.keyLength);
    EXPECT_EQ(Bytes(fromPacked.key.GetKey(), c.keyLength), Bytes(k.key.GetKey(), c.keyLength));
    EXPECT_EQ(Bytes(fromPacked.key.GetIV(), blockSize), Bytes(k.key.GetIV(), blockSize));
    EXPECT_EQ(Bytes(fromPacked.key.GetKeyIDStr(), 16), Bytes(k.key.GetKeyIDStr(), 16));

    KeyedEngine fromPadded(c.algorithm, 2);
    ASSERT_TRUE(DecodeKeyBlock(fromPadded.key, KeyBlockLayout::Padded, padded.data(), padded.size()));
    EXPECT_EQ(fromPadded.key.GetKeyLen(), maxLength);
    std::vector<uint8_t> longest = Bytes(k.key.GetKey(), c.keyLength);
    longest.resize(maxLength, 0);
    EXPECT_EQ(Bytes(fromPadded.key.GetKey(), maxLength), longest);
    EXPECT_EQ(Bytes(fromPadded.key.GetIV(), blockSize), Bytes(k.key.GetIV(), blockSize));
    EXPECT_EQ(Bytes(fromPadded.key.GetKeyIDStr(), 16), Bytes(k.key.GetKeyIDStr(), 16));

    // What padded read back is a key of the longest length: both layouts
    // now agree on it.
    qm::platform::Secret again;
    EncodeKeyBlock(fromPadded.key, KeyBlockLayout::Padded, again);
    EXPECT_EQ(Of(again), Of(padded));
  }
}

TEST(KeyBlock, BytesThatCannotBeAKeyOfTheCipherLeaveTheKeyAsItWas) {
  KeyedEngine k(ALG_AES, 2);  // 16-byte blocks, keys up to 32 bytes
  SetKnownKey(k, 32);
  const CSymKey before = k.key;
  const std::vector<uint8_t> bytes(100, 0x5A);
  struct Refused {
    KeyBlockLayout layout;
    size_t size;
  };
  const Refused refused[] = {
      {KeyBlockLayout::Packed, 0},        {KeyBlockLayout::Packed, 16},  // an IV and no key
      {KeyBlockLayout::Packed, 32 + 17},  // a key longer than the cipher's longest
      {KeyBlockLayout::Padded, 16 + 32 + 15},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.size);
    EXPECT_FALSE(DecodeKeyBlock(k.key, r.layout, bytes.data(), r.size));
    EXPECT_EQ(k.key.GetKeyLen(), 32u);
    EXPECT_EQ(Bytes(k.key.GetKey(), 32), Bytes(before.GetKey(), 32));
    EXPECT_EQ(Bytes(k.key.GetKeyIDStr(), 16), Bytes(before.GetKeyIDStr(), 16));
  }
  EXPECT_FALSE(DecodeKeyBlock(k.key, KeyBlockLayout::Packed, nullptr, 48));

  // A packed block without an ID gives a key whose ID is zero.
  ASSERT_TRUE(DecodeKeyBlock(k.key, KeyBlockLayout::Packed, bytes.data(), 16 + 16));
  EXPECT_EQ(k.key.GetKeyLen(), 16u);
  EXPECT_TRUE(qmtest::AllZero(k.key.GetKeyIDStr(), 16));
}

TEST(KeyBlock, AKeyWithoutAConfiguredCipherIsACallersMistake) {
  CSymKey alone;
  qm::platform::Secret block;
  EXPECT_THROW(EncodeKeyBlock(alone, KeyBlockLayout::Packed, block), std::logic_error);
  const uint8_t bytes[64] = {};
  EXPECT_THROW(DecodeKeyBlock(alone, KeyBlockLayout::Padded, bytes, sizeof bytes), std::logic_error);
}

}  // namespace
