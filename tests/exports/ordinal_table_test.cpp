// The library as its callers see it: the shared object, its functions by
// name, and the table of operations by number.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <set>
#include <string>

#include "exports/export_table.h"
#include "qmprocs/qmprocs.h"

namespace {

using StringOp = int (*)(const uint8_t*, int32_t, uint8_t*, uint32_t*, const void*, int32_t,
                         int32_t, QMProgress*, char*, uint32_t);

// Each number must return the address of exactly that function, so a host calling by number
// reaches the same code as one calling by name.
TEST(OrdinalTable, BuiltOperationsAreReachableByNumber) {
  EXPECT_EQ(QMGetOrdinal(1), reinterpret_cast<void*>(&ExportArchiveContent));
  EXPECT_EQ(QMGetOrdinal(8), reinterpret_cast<void*>(&REFR));
  EXPECT_EQ(QMGetOrdinal(9), reinterpret_cast<void*>(&WPF));
  EXPECT_EQ(QMGetOrdinal(14), reinterpret_cast<void*>(&QMReadPublicKeys));
  EXPECT_EQ(QMGetOrdinal(21), reinterpret_cast<void*>(&QMParseKeyEnvelope2));
  EXPECT_EQ(QMGetOrdinal(27), reinterpret_cast<void*>(&QMAddPublicKey));
  EXPECT_EQ(QMGetOrdinal(28), reinterpret_cast<void*>(&QMCreatePKArchive));
  EXPECT_EQ(QMGetOrdinal(29), reinterpret_cast<void*>(&QMDecryptPKArchive));
  EXPECT_EQ(QMGetOrdinal(30), reinterpret_cast<void*>(&QMEncryptString));
  EXPECT_EQ(QMGetOrdinal(32), reinterpret_cast<void*>(&QMEncryptFile));
  EXPECT_EQ(QMGetOrdinal(31), reinterpret_cast<void*>(&QMDecryptString));
  EXPECT_EQ(QMGetOrdinal(33), reinterpret_cast<void*>(&QMFirstRunSetup));
  EXPECT_EQ(QMGetOrdinal(36), reinterpret_cast<void*>(&GetKeyFolder));
  // Operations still to come have no address yet.
  for (int missing : {-1, 0, 37, 1000}) EXPECT_EQ(QMGetOrdinal(missing), nullptr) << missing;
}

TEST(OrdinalTable, ReservedOrdinalsDoNothing) {
  for (int reserved : {34, 35}) {
    // Reserved numbers still return an address, and calling it with no arguments gives 0.
    auto op = reinterpret_cast<int (*)()>(QMGetOrdinal(reserved));
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op(), 0);
  }
}

TEST(OrdinalTable, StringRoundTripThroughTheTable) {
  auto encrypt = reinterpret_cast<StringOp>(QMGetOrdinal(30));
  auto decrypt = reinterpret_cast<StringOp>(QMGetOrdinal(31));
  const std::string plain = "attack at dawn";
  uint8_t cipher[64], back[64];
  uint32_t cipherLength = sizeof cipher, backLength = sizeof back;
  char err[128] = "";
  // Code 2 is AES in CBC mode: the result is padded to whole blocks.
  ASSERT_EQ(encrypt(reinterpret_cast<const uint8_t*>(plain.data()), int32_t(plain.size()), cipher,
                    &cipherLength, "secret", 0, 2, nullptr, err, sizeof err), 1) << err;
  // The 14-byte plaintext becomes one 16-byte block.
  EXPECT_EQ(cipherLength, 16u);
  ASSERT_EQ(decrypt(cipher, int32_t(cipherLength), back, &backLength, "secret", 0, 2, nullptr, err,
                    sizeof err), 1) << err;
  // Decryption keeps the padded length of 16, so the caller must already know the plain length;
  // the last padding byte reads back as zero.
  ASSERT_EQ(backLength, 16u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), plain.size()), plain);
  EXPECT_EQ(back[15], 0);
}

TEST(OrdinalTable, HashIsExportedByName) {
  // dlopen with a null path returns a handle to the running program, so dlsym finds HashSHA only
  // if the name is actually exported.
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  auto hash = reinterpret_cast<int (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t)>(
      dlsym(self, "HashSHA"));
  ASSERT_NE(hash, nullptr);
  // A 20-byte buffer is exactly one SHA-1 digest.
  uint8_t digest[20];
  ASSERT_EQ(hash(reinterpret_cast<const uint8_t*>("abc"), 3, digest, sizeof digest), 1);
  // FIPS 180 "abc" digest begins a9 99 3e 36.
  EXPECT_EQ(digest[0], 0xa9);
  EXPECT_EQ(digest[1], 0x99);
  EXPECT_EQ(digest[2], 0x3e);
  EXPECT_EQ(digest[3], 0x36);
}

// The table is the only list: every ordinal once, QMGetOrdinal reading it,
// and each shim finding its own guard by its address.
TEST(ExportTable, EveryOrdinalHasOneRow) {
  std::set<int> seen;
  for (const auto& row : qm::exports::Exports()) {
    // Rows exported only by name carry no ordinal and are left out of the count.
    if (row.ordinal == qm::exports::kByName) continue;
    EXPECT_TRUE(seen.insert(row.ordinal).second) << row.ordinal;
    // Ordinal 0 has a row but is skipped here, since QMGetOrdinal(0) returns null.
    if (row.ordinal > 0) {
      EXPECT_EQ(QMGetOrdinal(row.ordinal), row.address) << row.name;
    }
    if (row.address) {
      // The addresses are compared, so PolicyAt must return this row's own policy object, not a
      // copy or another row's.
      EXPECT_EQ(&qm::exports::PolicyAt(row.address), &row.policy) << row.name;
    }
  }
  for (int ordinal = 0; ordinal <= 36; ++ordinal) EXPECT_TRUE(seen.count(ordinal)) << ordinal;
  // Together with the loop above, a size of exactly 37 means the ordinals are 0..36 with no other
  // numbers present.
  EXPECT_EQ(seen.size(), 37u);
  EXPECT_STREQ(qm::exports::PolicyAt(reinterpret_cast<void*>(&QMHeapCreate)).lastResort,
               "Unknown error.");
}

TEST(ExportTable, LastResortTexts) {
  const std::pair<int, const char*> texts[] = {
      {0, "Unknown error: PROC."}, {1, "Unknown error: ExportArchiveContent "},
      {2, "Unknown error: AFTA"},  {3, "Unknown error: DAF"},
      {4, "Unknown error: DSF"},   {5, "Unknown error: DELF"},
      {6, "Unknown error: DSF"},   {7, "Unknown error: OF"},
      {8, "Unknown error: REFR"},  {9, "Unknown error: WPF"},
      {28, "Unknown error: QMCreatePKArchive"}, {29, "Unknown error: QMCreatePKArchive"},
      {30, "Unknown error: QMEncryptString"},   {31, "Unknown error: QMDecryptString"},
      {32, "Unknown error: QMEncryptFile"},
  };
  for (const auto& [ordinal, text] : texts) {
    const auto* row = qm::exports::FindOrdinal(ordinal);
    ASSERT_NE(row, nullptr) << ordinal;
    EXPECT_STREQ(row->policy.lastResort, text) << ordinal;
    // The comparison is exact, and berRule must be set for ordinal 29 and clear for every other
    // ordinal listed.
    EXPECT_EQ(row->policy.berRule, ordinal == 29) << ordinal;
  }
}

}  // namespace
