// The catalogue and the algorithm/mode code: ids, names and key geometry are
// part of the stored formats and of what the key dialogs offer.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/algorithm.h"

namespace {

using qm::crypto::AlgorithmInfo;
using qm::crypto::FindAlgorithm;

// Expected block size and key lengths in bytes; step is the allowed increment between the minimum
// and maximum.
struct CatalogueRow {
  const char* displayName;
  const char* cliName;
  unsigned blockSize, minKey, maxKey, step;
};

// Rows are indexed by algorithm id, so their order is the id order used in stored codes. The
// Configure tests reuse this table.
const CatalogueRow kCatalogue[] = {
    {"AES", "aes", 16, 16, 32, 8},          {"Blowfish", "blowfish", 8, 1, 72, 1},
    {"CAST-256", "cast256", 16, 16, 32, 1}, {"GOST", "gost", 8, 32, 32, 32},
    {"Square", "square", 16, 16, 16, 16},   {"MARS", "mars", 16, 16, 56, 4},
    {"RC-6", "rc6", 16, 1, 255, 1},         {"Serpent", "serpent", 16, 1, 32, 1},
    {"TripleDES", "tripledes", 8, 24, 24, 24}, {"Twofish", "twofish", 16, 1, 32, 1},
};

TEST(AlgorithmCatalogue, ListsTheTenCiphersWithTheirGeometry) {
  for (unsigned id = 0; id < qm::crypto::kAlgorithmCount; ++id) {
    SCOPED_TRACE(id);
    const AlgorithmInfo* info = FindAlgorithm(id);
    ASSERT_NE(info, nullptr);
    const CatalogueRow& row = kCatalogue[id];
    EXPECT_STREQ(info->displayName, row.displayName);
    EXPECT_STREQ(info->cliName, row.cliName);
    EXPECT_EQ(info->blockSize, row.blockSize);
    EXPECT_EQ(info->minKeyLength, row.minKey);
    EXPECT_EQ(info->maxKeyLength, row.maxKey);
    EXPECT_EQ(info->keyLengthStep, row.step);
  }
  // Ids past the catalogue give nullptr rather than a row.
  EXPECT_EQ(FindAlgorithm(10), nullptr);
  EXPECT_EQ(FindAlgorithm(255), nullptr);
}

TEST(AlgorithmCatalogue, NamesTheFourModes) {
  EXPECT_STREQ(qm::crypto::ModeDisplayName(1), "Electronic Code Book");
  EXPECT_STREQ(qm::crypto::ModeDisplayName(2), "Cipher Block Chaining");
  EXPECT_STREQ(qm::crypto::ModeDisplayName(3), "Output Feedback");
  EXPECT_STREQ(qm::crypto::ModeDisplayName(4), "Cipher Feedback");
  // Only modes 1 to 4 have names; 0 and 5 give nullptr.
  EXPECT_EQ(qm::crypto::ModeDisplayName(0), nullptr);
  EXPECT_EQ(qm::crypto::ModeDisplayName(5), nullptr);
}

TEST(AlgorithmCatalogue, CodesSplitBackIntoTheirAlgorithmAndMode) {
  // All 40 algorithm and mode pairs must encode into 1 to 40 and split back to the same pair. For
  // example, Blowfish (1) with OFB (3) gives 7.
  for (unsigned algorithm = 0; algorithm < qm::crypto::kAlgorithmCount; ++algorithm) {
    for (unsigned mode = 1; mode <= 4; ++mode) {
      const unsigned code = qm::crypto::MakeAlgMode(algorithm, mode);
      EXPECT_GE(code, 1u);
      EXPECT_LE(code, 40u);
      unsigned splitAlgorithm = 99, splitMode = 99;
      qm::crypto::SplitAlgMode(code, splitAlgorithm, splitMode);
      EXPECT_EQ(splitAlgorithm, algorithm) << "code " << code;
      EXPECT_EQ(splitMode, mode) << "code " << code;
    }
  }
}

TEST(AlgorithmConfigure, NewEngineIsAllZero) {
  // A default-constructed engine has zero lengths and ids and holds no key.
  CAlgorithm engine;
  EXPECT_EQ(engine.MaxKeyLength(), 0u);
  EXPECT_EQ(engine.MinKeyLength(), 0u);
  EXPECT_EQ(engine.KeyLengthStep(), 0u);
  EXPECT_EQ(engine.BlockSize(), 0u);
  EXPECT_EQ(engine.Algorithm(), 0);
  EXPECT_EQ(engine.Mode(), 0);
  EXPECT_EQ(engine.Key(), nullptr);
}

TEST(AlgorithmConfigure, TakesTheLengthsOfTheTableAndReturnsTheMinimum) {
  for (unsigned id = 0; id < qm::crypto::kAlgorithmCount; ++id) {
    SCOPED_TRACE(id);
    CAlgorithm engine;
    // Configure returns the minimum key length of the chosen cipher, for instance 24 for
    // TripleDES, and copies the row's geometry.
    EXPECT_EQ(engine.Configure(id, 2), kCatalogue[id].minKey);
    EXPECT_EQ(engine.Algorithm(), id);
    EXPECT_EQ(engine.Mode(), 2);
    EXPECT_EQ(engine.BlockSize(), kCatalogue[id].blockSize);
    EXPECT_EQ(engine.MinKeyLength(), kCatalogue[id].minKey);
    EXPECT_EQ(engine.MaxKeyLength(), kCatalogue[id].maxKey);
    EXPECT_EQ(engine.KeyLengthStep(), kCatalogue[id].step);
  }
}

TEST(AlgorithmConfigure, UnknownAlgorithmStoresTheIdsAndKeepsTheLengths) {
  CAlgorithm engine;
  engine.Configure(qm::crypto::ALG_BLOWFISH, 1);
  // An id outside the catalogue is still recorded, together with the mode. The Blowfish lengths
  // from the earlier call are not cleared, and the return value is 10 here.
  EXPECT_EQ(engine.Configure(10, 3), 10u);
  EXPECT_EQ(engine.Algorithm(), 10);
  EXPECT_EQ(engine.Mode(), 3);
  EXPECT_EQ(engine.MaxKeyLength(), 72u);
  EXPECT_EQ(engine.BlockSize(), 8u);
}

TEST(AlgorithmConfigure, DecodesAlgorithmModeCodes) {
  struct Case {
    unsigned code, algorithm, mode, minKey;
  };
  const Case cases[] = {
      {1, qm::crypto::ALG_AES, 1, 16},       {3, qm::crypto::ALG_AES, 3, 16},
      {7, qm::crypto::ALG_BLOWFISH, 3, 1},   {40, qm::crypto::ALG_TWOFISH, 4, 1},
      {36, qm::crypto::ALG_TRIPLEDES, 4, 24}, {21, qm::crypto::ALG_MARS, 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CAlgorithm engine;
    // ConfigureFromCode splits the code and returns the minimum key length. For example, 36 = 8 ×
    // 4 + 4 gives TripleDES in CFB mode with a 24-byte minimum.
    EXPECT_EQ(engine.ConfigureFromCode(c.code), c.minKey);
    EXPECT_EQ(engine.Algorithm(), c.algorithm);
    EXPECT_EQ(engine.Mode(), c.mode);
  }
}

}  // namespace
