// Every key length of the catalogue is keyed with the cipher's standard
// schedule, also where the library class refuses the length: each case
// compares a short key with the full-length key that the cipher's own
// definition turns it into, and which the library class accepts as it is.
#include <gtest/gtest.h>

#include <functional>

#include "crypto/vector_support.h"

namespace qmtest {
namespace {

using namespace qm::crypto;

ByteVec Pattern(size_t length) {
  ByteVec bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(0xA7 + i * 13);
  return bytes;
}

ByteVec EncipherBlock(unsigned algorithm, const ByteVec& key) {
  KeyedEngine engine(algorithm, MODE_ECB, key);
  return engine.Encrypt(Pattern(FindAlgorithm(algorithm)->blockSize));
}

ByteVec ZeroPadded(const ByteVec& key, size_t length) {
  ByteVec padded = key;
  padded.resize(length, 0);
  return padded;
}

struct ScheduleCase {
  const char* name;
  unsigned algorithm;
  size_t minLength, maxLength;  // short lengths checked
  std::function<ByteVec(const ByteVec&)> fullKey;
};

const ScheduleCase kCases[] = {
    // Cycling the key over the 18 P-array words: a key equals itself
    // repeated to 72 bytes.
    {"Blowfish cycles the key", ALG_BLOWFISH, 1, 71,
     [](const ByteVec& key) {
       ByteVec full(72);
       for (size_t i = 0; i < full.size(); ++i) full[i] = key[i % key.size()];
       return full;
     }},
    // One 1 bit after the key, then zeros to 256 bits.
    {"Serpent pads with a 1 bit", ALG_SERPENT, 1, 31,
     [](const ByteVec& key) {
       ByteVec full = key;
       full.push_back(0x01);
       full.resize(32, 0);
       return full;
     }},
    {"Twofish zero-pads to 16, 24 or 32", ALG_TWOFISH, 1, 31,
     [](const ByteVec& key) { return ZeroPadded(key, key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32); }},
    {"CAST-256 zero-pads to 32", ALG_CAST256, 16, 31, [](const ByteVec& key) { return ZeroPadded(key, 32); }},
    // RC6 loads the key into ceil(b/4) words, zero-filling the last.
    {"RC6 zero-fills its last key word", ALG_RC6, 1, 251,
     [](const ByteVec& key) { return ZeroPadded(key, (key.size() + 3) / 4 * 4); }},
};

TEST(AlgorithmKeySchedule, ShortKeysEqualTheirStandardFullLengthForm) {
  for (const ScheduleCase& c : kCases) {
    for (size_t length = c.minLength; length <= c.maxLength; ++length) {
      const ByteVec key = Pattern(length);
      const ByteVec full = c.fullKey(key);
      if (full.size() == length) continue;
      SCOPED_TRACE(::testing::Message() << c.name << ", " << length << " bytes");
      EXPECT_EQ(EncipherBlock(c.algorithm, key), EncipherBlock(c.algorithm, full));
    }
  }
}

TEST(AlgorithmKeySchedule, EveryCatalogueLengthGivesItsOwnCipher) {
  // Zero-extending a key must change the cipher wherever the definition
  // keeps the length apart (Blowfish's cycling, Serpent's 1 bit, MARS's word
  // count, RC6's word count across a word boundary).
  struct Case {
    unsigned algorithm;
    size_t shorter, longer;
  };
  const Case cases[] = {{ALG_BLOWFISH, 56, 57}, {ALG_BLOWFISH, 71, 72}, {ALG_SERPENT, 17, 18},
                        {ALG_MARS, 20, 24},      {ALG_MARS, 52, 56},     {ALG_RC6, 20, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.algorithm << ": " << c.shorter << " vs " << c.longer);
    const ByteVec key = Pattern(c.shorter);
    EXPECT_NE(EncipherBlock(c.algorithm, key), EncipherBlock(c.algorithm, ZeroPadded(key, c.longer)));
  }
}

}  // namespace
}  // namespace qmtest
