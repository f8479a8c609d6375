// Reading key ring files: counts, offsets, capacity and the failures that
// stop a reader part-way.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/value_names.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "pubkey/key_envelope.h"
#include "pubkey/key_ring.h"
#include "pubkey/pubkey_exports.h"
#include "pubkey/pubkey_test_util.h"

namespace {

using pktest::RecordSpec;

class KeyRingRead : public qmtest::ProfileTest {
 protected:
  struct Owned : CPublicKey {
    ~Owned() { SetHeap(nullptr); }
  };
  // Key ring bytes of records made from `specs`.
  std::string Ring(const std::vector<RecordSpec>& specs) {
    std::string bytes;
    for (const RecordSpec& spec : specs) {
      Owned record;
      pktest::Fill(record, spec);
      bytes += pktest::RecordBytes(record);
    }
    return bytes;
  }
  const std::vector<RecordSpec> m_three = {{"One", "one@example.org", 1, 294},
                                          {"Two", "two@example.org", 2, 10},
                                          {"Three", "three@example.org", 3, 500}};
  qmtest::TempDir m_dir;
  QMHeap m_heap;
};

TEST_F(KeyRingRead, EmptyFileHoldsNoRecords) {
  // An empty file is a ring of zero records, not an error.
  const auto result = pktest::ReadRing(m_heap, m_dir.Write("empty.qpk", ""), false);
  EXPECT_EQ(result.count, 0);
  EXPECT_EQ(result.error, "");
}

TEST_F(KeyRingRead, RecordsComeBackInOrderWithTheirOffsetsAndEnvelopes) {
  const std::string bytes = Ring(m_three);
  for (bool isPrivate : {false, true}) {
    // The public and the private reader must both return the same three records from the same
    // bytes.
    const auto result = pktest::ReadRing(m_heap, m_dir.Write("ring", bytes), isPrivate);
    ASSERT_EQ(result.count, 3) << result.error;
    uint32_t offset = 0;
    for (int i = 0; i < 3; ++i) {
      Owned expected;
      pktest::Fill(expected, m_three[i]);
      const CAsymmKey& record = *result.records[i];
      pktest::ExpectSameFields(expected, record);
      // A record's offset is the position of its length prefix. Each record takes 4 length bytes
      // plus its envelope text, so the second starts at 4 + the first envelope's size.
      EXPECT_EQ(record.GetOffset(), offset);
      // Records are bound to the heap passed to the reader.
      EXPECT_EQ(record.GetHeap(), &m_heap);
      const std::string text = qm::pubkey::EncodeKeyEnvelope(expected);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.GetEnvelop()), record.GetEnvLen()), text);
      offset += 4 + uint32_t(text.size());
    }
  }
}

TEST_F(KeyRingRead, NoMoreRecordsThanTheVectorHolds) {
  const std::string path = m_dir.Write("ring", Ring(m_three));
  for (uint32_t capacity : {0u, 1u, 2u, 3u, 5u}) {
    const auto result = pktest::ReadRing(m_heap, path, false, capacity);
    // Reading stops at the vector's capacity, giving min(capacity, 3) records, and slots past the
    // count stay null. The max guards the loop against a count of -1.
    EXPECT_EQ(result.count, int32_t(std::min(capacity, 3u)));
    for (uint32_t i = uint32_t(std::max(result.count, 0)); i < capacity; ++i)
      EXPECT_EQ(result.records[i], nullptr);
  }
}

TEST_F(KeyRingRead, EveryTruncationKeepsTheWholeRecordsBeforeIt) {
  const std::string bytes = Ring(m_three);
  // The byte length of record one on its own, which is the only non-zero cut that leaves whole
  // records.
  const size_t first = Ring({m_three[0]}).size();
  std::vector<size_t> lengths;
  for (size_t length = 0; length < bytes.size(); ++length)
    if (length < 40 || (length + 8 > first && length < first + 8) || length % 29 == 0) lengths.push_back(length);
  for (size_t length : lengths) {
    QMHeap heap;
    const auto result = pktest::ReadRing(heap, m_dir.Write("cut", bytes.substr(0, length)), false);
    // A cut at 0 or exactly after record one is a clean end and gives 0 or 1 records. Any other
    // cut gives -1 with a message, and once the cut is past record one, that record is still
    // stored.
    if (length == 0 || length == first) {
      EXPECT_EQ(result.count, length ? 1 : 0) << length;
      continue;
    }
    EXPECT_EQ(result.count, -1) << length;
    EXPECT_FALSE(result.error.empty()) << length;
    if (length > first) {
      ASSERT_NE(result.records[0], nullptr) << length;
      EXPECT_STREQ(result.records[0]->GetUserName(), "One");
    }
  }
}

TEST_F(KeyRingRead, SecondLengthBeyondTheEndGivesMinusOneWithTheFirstStored) {
  std::string bytes = Ring({m_three[0]});
  // A little-endian length of 255 for a second record, followed by only 4 bytes.
  bytes += std::string("\xff\x00\x00\x00", 4) + "AAAA";
  const auto result = pktest::ReadRing(m_heap, m_dir.Write("ring", bytes), false);
  EXPECT_EQ(result.count, -1);
  // The failure text names the file, and record one stays stored while the slot after it stays
  // null.
  EXPECT_EQ(result.error, "Cannot read or write file: " + m_dir.File("ring"));
  ASSERT_NE(result.records[0], nullptr);
  EXPECT_STREQ(result.records[0]->GetUserName(), "One");
  EXPECT_EQ(result.records[1], nullptr);
}

TEST_F(KeyRingRead, UndecodableRecordIsReportedNotThrown) {
  // Record two's 5-byte length frames a short Base64 text that does not form the fields. Reading
  // stops there with -1 and the BER text, and the record after it is not read.
  std::string bytes = Ring({m_three[0]}) + std::string("\x05\x00\x00\x00", 4) + "QUJD\n" + Ring({m_three[1]});
  const auto result = pktest::ReadRing(m_heap, m_dir.Write("ring", bytes), true);
  EXPECT_EQ(result.count, -1);
  EXPECT_EQ(result.error, "BER decode error");
  ASSERT_NE(result.records[0], nullptr);
  EXPECT_STREQ(result.records[0]->GetUserName(), "One");
  EXPECT_EQ(result.records[1], nullptr);
}

TEST_F(KeyRingRead, MissingAndBusyFilesHaveTheirMessages) {
  const std::string missing = m_dir.File("missing.qpk");
  // For a missing file, the public reader says the file does not exist, while the private reader
  // gives the text about another application.
  EXPECT_EQ(pktest::ReadRing(m_heap, missing, false).error,
            "Cannot open the file:\n" + missing + "\nFile does not exists.");
  EXPECT_EQ(pktest::ReadRing(m_heap, missing, true).error,
            "Cannot open the file:\n" + missing + "\nFile is probably opened by another application.");

  const std::string path = m_dir.Write("busy.qpk", Ring({m_three[0]}));
  using namespace qm::platform;
  // Keeps this handle open while the reader tries to open the same file, which then fails with the
  // text about another application.
  File holder = File::Open(path, Access::Read, Share::Read, Disposition::OpenExisting);
  ASSERT_TRUE(holder.IsOpen());
  const auto result = pktest::ReadRing(m_heap, path, false);
  EXPECT_EQ(result.count, -1);
  EXPECT_EQ(result.error, "Cannot open the file:\n" + path + "\nFile is probably opened by another application.");
}

TEST_F(KeyRingRead, ByHandleReadsFromTheStartAndClosesOnFailure) {
  using namespace qm::platform;
  const std::string good = m_dir.Write("good", Ring(m_three));
  File file = File::Open(good, Access::Read, Share::Read, Disposition::OpenExisting);
  // Moves the handle to byte 10 so the test shows that the reader starts from the beginning. All 3
  // records are read, and the handle stays open on success.
  ASSERT_GE(file.Seek(10, SeekFrom::Begin), 0);
  std::vector<CAsymmKey*> items(8);
  QMKeyVector keys{items.data(), 8};
  char err[256] = {};
  EXPECT_EQ(QMReadPublicKeysHandle(&m_heap, &keys, &file, err, sizeof err), 3);
  EXPECT_TRUE(file.IsOpen());

  File bad = File::Open(m_dir.Write("bad", "\x01\x02"), Access::Read, Share::Read, Disposition::OpenExisting);
  // A failed read closes the handle it was given. A null handle, or a null heap, gives -1.
  EXPECT_EQ(QMReadPrivateKeysHandle(&m_heap, &keys, &bad, err, sizeof err), -1);
  EXPECT_FALSE(bad.IsOpen());
  EXPECT_EQ(QMReadPrivateKeysHandle(&m_heap, &keys, nullptr, err, sizeof err), -1);
  EXPECT_EQ(QMReadPublicKeysFile(nullptr, &keys, good.c_str(), err, sizeof err), -1);
}

TEST_F(KeyRingRead, ConfiguredFilesAreReadAndAMissingSettingTakesItsDefault) {
  // Writes the ring files that the configured readers open next.
  const pktest::RingPaths paths = pktest::ConfigureRings(m_dir);
  m_dir.Write("rings/pubkeys.qpk", Ring(m_three));
  m_dir.Write("rings/privkeys.qsk", Ring({m_three[2]}));
  std::vector<CAsymmKey*> items(8);
  QMKeyVector keys{items.data(), 8};
  char err[256] = {};
  EXPECT_EQ(QMReadPublicKeys(&m_heap, &keys, err, sizeof err), 3) << err;
  EXPECT_EQ(QMReadPrivateKeys(&m_heap, &keys, err, sizeof err), 1) << err;
  // Reading the private ring fills the vector from slot 0 again, overwriting what the public read
  // put there.
  EXPECT_STREQ(items[0]->GetUserName(), "Three");

}

// A setting the user cleared stays cleared: the configured readers give -1
// without a message and write neither the setting nor a file. A missing
// setting takes its default, an empty ring in the documents folder.
TEST_F(KeyRingRead, AnEmptySettingIsNotRefilledButAMissingOneTakesItsDefault) {
  std::vector<CAsymmKey*> items(8);
  QMKeyVector keys{items.data(), 8};
  char err[256] = {};
  // Counts .qpk and .qsk files anywhere under the profile's home directory.
  const auto ringFiles = [&] {
    size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home.Str()))
      count += entry.path().extension() == ".qpk" || entry.path().extension() == ".qsk";
    return count;
  };
  pktest::SetSetting(encreg::szFilePK, "");
  pktest::SetSetting(encreg::szFileSK, "");
  // Settings that are present but empty give -1 with an empty message, stay empty, and create no
  // file.
  EXPECT_EQ(QMReadPublicKeys(&m_heap, &keys, err, sizeof err), -1);
  EXPECT_EQ(QMReadPrivateKeys(&m_heap, &keys, err, sizeof err), -1);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(pktest::Setting(encreg::szFilePK), "");
  EXPECT_EQ(pktest::Setting(encreg::szFileSK), "");
  EXPECT_EQ(ringFiles(), 0u);

  pktest::RemoveSetting(encreg::szFilePK);
  // Once the public setting is removed, the reader creates an empty pubkeys.qpk, stores its path
  // in the setting, and returns 0 records.
  EXPECT_EQ(QMReadPublicKeys(&m_heap, &keys, err, sizeof err), 0) << err;
  const std::string made = pktest::Setting(encreg::szFilePK);
  EXPECT_EQ(std::filesystem::path(made).filename(), "pubkeys.qpk");
  EXPECT_TRUE(std::filesystem::exists(made));
  EXPECT_EQ(ringFiles(), 1u);
}

}  // namespace

namespace {

using qm::pubkey::DamagedKeyRecord;
using qm::pubkey::KeyRing;

// One damaged record costs that record alone when its length still frames
// it, and the records after it when its length cannot be trusted; whatever
// is damaged, adding to the ring is refused and the file stays as it was.
TEST_F(KeyRingRead, ADamagedRecordIsSkippedAndNamedAndTheRingTakesNoMore) {
  const std::string bytes = Ring(m_three);
  // `first` is record two's offset, the whole ring less records two and three. `second` is record
  // three's offset.
  const uint32_t first = uint32_t(bytes.size() - Ring({m_three[1], m_three[2]}).size());
  const uint32_t second = first + uint32_t(Ring({m_three[1]}).size());
  const auto setLength = [](std::string& ring, size_t at, uint32_t length) {
    // Writes `length` as 4 little-endian bytes starting at `at`.
    for (int i = 0; i < 4; ++i) ring[at + size_t(i)] = char(length >> (8 * i));
  };
  std::string flipped = bytes;
  // Picks a byte in the middle of record two's envelope text, stepping past a line feed, so the
  // flip lands on a Base64 character while the length still frames the record.
  size_t middle = first + 4 + (second - first - 4) / 2;
  if (flipped[middle] == '\n') ++middle;
  flipped[middle] = char(flipped[middle] ^ 0x80);  // no longer a Base64 character
  std::string longLength = bytes;
  // Setting the top byte of record two's length makes it run far past the end, so record three
  // cannot be framed either.
  longLength[first + 3] = 0x7f;
  // Record one's length swallows record two: it decodes, with bytes after its fields.
  std::string swallowing = bytes;
  setLength(swallowing, 0, second - 4);

  // Each case lists the records that stay readable, the single damaged one, and whether everything
  // after it is lost. Cutting 100 bytes leaves record three short. Three stray bytes, fewer than a
  // length prefix, form a fourth damaged record at the ring's end.
  const struct {
    const char* name;
    std::string ring;
    std::vector<size_t> intact;  // indexes into m_three
    uint32_t damagedIndex;
    uint32_t damagedOffset;
    bool restUnreadable;
    const char* reason;
  } cases[] = {
      {"flipped byte", flipped, {0, 2}, 1, first, false, "does not decode (BER decode error)"},
      {"cut tail", bytes.substr(0, bytes.size() - 100), {0, 1}, 2, second, true, "runs past the end"},
      {"damaged length", longLength, {0}, 1, first, true, "runs past the end"},
      {"swallowing length", swallowing, {2}, 0, 0, false, "bytes follow its fields"},
      {"three stray bytes", bytes + "abc", {0, 1, 2}, 3, uint32_t(bytes.size()), true, "is cut short"},
  };
  for (const auto& c : cases) {
    for (KeyRing ring : {KeyRing::Public, KeyRing::Private}) {
      SCOPED_TRACE(std::string(c.name) + (ring == KeyRing::Private ? ", private" : ", public"));
      const std::string path = m_dir.Write("ring", c.ring);
      QMHeap heap;
      std::vector<CAsymmKey*> records;
      std::vector<DamagedKeyRecord> damaged;
      char err[256] = {};
      // Unlike the stopping readers above, this one returns the count of intact records and lists
      // each damaged record instead of giving -1.
      ASSERT_EQ(qm::pubkey::ReadIntactKeyRingFile(heap, path, ring, records, damaged, err, sizeof err),
                int32_t(c.intact.size()))
          << err;
      for (size_t i = 0; i < c.intact.size(); ++i) {
        Owned expected;
        pktest::Fill(expected, m_three[c.intact[i]]);
        pktest::ExpectSameFields(expected, *records[i]);
      }
      ASSERT_EQ(damaged.size(), 1u);
      EXPECT_EQ(damaged[0].index, c.damagedIndex);
      EXPECT_EQ(damaged[0].offset, c.damagedOffset);
      EXPECT_EQ(damaged[0].restUnreadable, c.restUnreadable);
      const std::string text = qm::pubkey::DescribeDamage(damaged[0]);
      // The description must start with the 1-based record number and its byte offset.
      EXPECT_EQ(text.rfind("record " + std::to_string(c.damagedIndex + 1) + " at byte offset " +
                               std::to_string(c.damagedOffset) + " ",
                           0),
                0u)
          << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;

      Owned added;
      pktest::Fill(added, {"New", "new@example.org", 9, 10});
      try {
        // Appending to a damaged ring throws a CQMException naming the path and the damage. The
        // file's bytes must stay exactly as they were.
        qm::pubkey::AppendKeyRecord(added, path, qm::platform::Disposition::OpenExisting, ring);
        ADD_FAILURE() << "a damaged ring took a record";
      } catch (CQMException* failure) {
        EXPECT_EQ(failure->Message(), path + " is damaged: " + text + ". Nothing was added to it");
        failure->Delete();
      }
      EXPECT_EQ(qmtest::ReadFile(path), c.ring);
    }
  }
}

}  // namespace
