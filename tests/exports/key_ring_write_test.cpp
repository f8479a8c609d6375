// Appending and deleting key ring records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "config/value_names.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "pubkey/key_envelope.h"
#include "pubkey/key_ring.h"
#include "pubkey/pubkey_exports.h"
#include "pubkey/pubkey_test_util.h"

namespace {

using qm::platform::Disposition;
using qm::pubkey::AppendKeyRecord;
using qm::pubkey::KeyRing;

// The destructor body sets the heap to null before CPublicKey's own destructor runs, each time a
// record built in a test goes out of scope.
struct Owned : CPublicKey {
  ~Owned() { SetHeap(nullptr); }
};

class KeyRingWrite : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // Each test gets its own public and private ring paths inside m_dir, so tests cannot see each
    // other's files.
    m_paths = pktest::ConfigureRings(m_dir);
  }
  // Writes `count` records to `path`; returns the bytes of each.
  std::vector<std::string> WriteRing(const std::string& path, size_t count, uint32_t keyLength = 60) {
    std::vector<std::string> records;
    std::string all;
    for (size_t i = 0; i < count; ++i) {
      Owned record;
      // The deletion tests pass IdOf(i) for the record written with seed i and expect success, so
      // they rely on this seed deciding the record's key ID.
      pktest::Fill(record, {"User " + std::to_string(i), "u" + std::to_string(i) + "@example.org",
                            uint8_t(i), keyLength + uint32_t(i % 7)});
      records.push_back(pktest::RecordBytes(record));
      all += records.back();
    }
    // The whole ring is written in one go, replacing any earlier contents of the path.
    m_dir.Write(std::filesystem::relative(path, m_dir.Path()).string(), all);
    return records;
  }
  // With the default skip of SIZE_MAX no index matches, so every part is joined; any other skip
  // gives the ring as it should read after that record is deleted.
  static std::string Join(const std::vector<std::string>& parts, size_t skip = SIZE_MAX) {
    std::string all;
    for (size_t i = 0; i < parts.size(); ++i)
      if (i != skip) all += parts[i];
    return all;
  }
  static uint32_t OffsetOf(const std::vector<std::string>& parts, size_t index) {
    // The offset of a record is the byte length of all records before it: index 0 gives 0, and
    // index 2 gives the sizes of records 0 and 1 added together.
    return uint32_t(Join({parts.begin(), parts.begin() + index}).size());
  }
  static std::vector<uint8_t> IdOf(uint8_t seed) {
    std::vector<uint8_t> id(16);
    // Bytes run seed*31 + i in uint8_t, so seed 2 gives 62..77 and seed 9 wraps from 279 to 23,
    // giving 23..38.
    for (int i = 0; i < 16; ++i) id[i] = uint8_t(seed * 31 + i);
    return id;
  }

  qmtest::TempDir m_dir;
  pktest::RingPaths m_paths;
  // Zeroed so the buffer holds a terminated string even before any call writes to it.
  char m_err[256] = {};
};

TEST_F(KeyRingWrite, AppendWritesLengthAndEnvelopeAtTheEnd) {
  const auto before = WriteRing(m_paths.publicPath, 2);
  Owned record;
  pktest::Fill(record, {"New", "new@example.org", 40, 294});
  // The appended record's bytes are expected right after the existing ones, with nothing else
  // written in between.
  ASSERT_EQ(QMAddPublicKey(&record, m_err, sizeof m_err), 1) << m_err;
  EXPECT_EQ(qmtest::ReadFile(m_paths.publicPath), Join(before) + pktest::RecordBytes(record));
  EXPECT_EQ(record.GetEnvelop(), nullptr) << "appending leaves the record's envelope alone";
  EXPECT_EQ(record.GetOffset(), 0u);
}

// A cleared setting is reported, not replaced by the default ring: nothing
// is written anywhere.
TEST_F(KeyRingWrite, AnEmptySettingIsReportedByAddAndDeletes) {
  const std::string publicText =
      "Public keys file is not specified. You should specify public keys fileon the \"Paths\" page in the "
      "\"Preferences\" dialog box.";
  const std::string privateText =
      "Private keys file is not specified. You should specify private keys fileon the \"Paths\" page in the "
      "\"Preferences\" dialog box.";
  pktest::SetSetting(encreg::szFilePK, "");
  pktest::SetSetting(encreg::szFileSK, "");
  Owned record;
  pktest::Fill(record, {"New", "new@example.org", 1, 10});
  const auto id = IdOf(1);
  // The buffer is larger than m_err so the whole message fits and can be compared exactly.
  char err[512] = {};
  EXPECT_EQ(QMAddPublicKey(&record, err, sizeof err), 0);
  EXPECT_EQ(std::string(err), publicText);
  EXPECT_EQ(DeletePublicKey(0, id.data(), err, sizeof err), 0);
  EXPECT_EQ(std::string(err), publicText);
  EXPECT_EQ(DeletePrivateKey(0, id.data(), err, sizeof err), 0);
  EXPECT_EQ(std::string(err), privateText);

  // After the failures the settings are still empty, and no pubkeys.qpk exists anywhere under the
  // home folder, so no default ring was created in place of the cleared one.
  EXPECT_EQ(pktest::Setting(encreg::szFilePK), "");
  EXPECT_EQ(pktest::Setting(encreg::szFileSK), "");
  EXPECT_EQ(qmtest::ReadFile(m_paths.publicPath), "");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home.Str()))
    EXPECT_NE(entry.path().filename(), "pubkeys.qpk") << entry.path();
}

TEST_F(KeyRingWrite, AddingToAMissingPublicFileFails) {
  std::filesystem::remove(m_paths.publicPath);
  Owned record;
  pktest::Fill(record, {"New", "new@example.org", 1, 10});
  // Adding opens an existing ring only; it neither creates the missing file nor writes it.
  EXPECT_EQ(QMAddPublicKey(&record, m_err, sizeof m_err), 0);
  EXPECT_EQ(std::string(m_err), "Cannot read or write file: " + m_paths.publicPath);
  EXPECT_FALSE(std::filesystem::exists(m_paths.publicPath));
}

TEST_F(KeyRingWrite, OpenOrCreateMakesThePrivateFileOwnerOnly) {
  const std::string path = m_dir.File("new/privkeys.qsk");
  std::filesystem::create_directories(m_dir.File("new"));
  Owned record;
  pktest::Fill(record, {"P", "p@example.org", 3, 100});
  // With OpenAlways the file does not have to exist; a private ring created this way must get mode
  // 0600 and hold only the new record.
  AppendKeyRecord(record, path, Disposition::OpenAlways, KeyRing::Private);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(qmtest::ReadFile(path), pktest::RecordBytes(record));
  // Failures are thrown as pointers that the catcher owns.
  try {
    // OpenExisting on a folder that does not exist must throw rather than create the file.
    AppendKeyRecord(record, m_dir.File("none/x.qpk"), Disposition::OpenExisting, KeyRing::Public);
    ADD_FAILURE() << "a missing ring must not be opened";
  } catch (CQMException* failure) {
    failure->Delete();
  }
}

TEST_F(KeyRingWrite, DeletingMovesTheLaterRecordsDown) {
  const struct {
    size_t index;
    bool isPrivate;
  } cases[] = {{0, false}, {1, false}, {2, false}, {0, true}, {2, true}};
  // Each case rewrites its ring with three fresh records, so a deletion in one case does not
  // affect the next.
  for (const auto& c : cases) {
    const std::string& path = c.isPrivate ? m_paths.privatePath : m_paths.publicPath;
    const auto records = WriteRing(path, 3);
    const auto id = IdOf(uint8_t(c.index));
    const uint32_t offset = OffsetOf(records, c.index);
    const int done = c.isPrivate ? DeletePrivateKey(offset, id.data(), m_err, sizeof m_err)
                                 : DeletePublicKey(offset, id.data(), m_err, sizeof m_err);
    ASSERT_EQ(done, 1) << m_err;
    EXPECT_EQ(qmtest::ReadFile(path), Join(records, c.index)) << c.index;
    QMHeap heap;
    // Reading the ring back after the byte check confirms that the remaining records still decode
    // as two records.
    EXPECT_EQ(pktest::ReadRing(heap, path, c.isPrivate).count, 2);
  }
}

TEST_F(KeyRingWrite, DeletingTheOnlyRecordLeavesAnEmptyFile) {
  const auto records = WriteRing(m_paths.publicPath, 1);
  const auto id = IdOf(0);
  ASSERT_EQ(DeletePublicKey(0, id.data(), m_err, sizeof m_err), 1) << m_err;
  EXPECT_EQ(std::filesystem::file_size(m_paths.publicPath), 0u);
}

TEST_F(KeyRingWrite, DeletingKeepsThePrivateFilesPermissionsAndLeavesNoTemporaryFile) {
  const auto records = WriteRing(m_paths.privatePath, 3);
  // The mode is set explicitly so the check after the deletion compares against a known value.
  ASSERT_EQ(::chmod(m_paths.privatePath.c_str(), 0600), 0);
  const auto id = IdOf(0);
  ASSERT_EQ(DeletePrivateKey(0, id.data(), m_err, sizeof m_err), 1) << m_err;
  struct stat status {};
  ASSERT_EQ(::stat(m_paths.privatePath.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.File("rings"))) entries += !entry.is_directory();
  // The rings folder is expected to hold only the public and private ring files, so any file left
  // over by the deletion would make the count 3.
  EXPECT_EQ(entries, 2u);
}

TEST_F(KeyRingWrite, MismatchedIdOrBadOffsetChangesNothing) {
  const auto records = WriteRing(m_paths.publicPath, 3);
  const std::string before = qmtest::ReadFile(m_paths.publicPath);
  const auto other = IdOf(9);
  // The offset is a real record boundary, but the ID belongs to no record, so the mismatch alone
  // makes the call fail.
  EXPECT_EQ(DeletePublicKey(OffsetOf(records, 1), other.data(), m_err, sizeof m_err), 0);
  EXPECT_STREQ(m_err, "DeletePublicKey: Unhandled error: Key IDs do not match.");
  EXPECT_EQ(DeletePrivateKey(0, other.data(), m_err, sizeof m_err), 0);
  EXPECT_EQ(std::string(m_err), "Cannot read or write file: " + m_paths.privatePath) << "the private ring is empty";

  const auto id = IdOf(1);
  // An offset in the middle of a record: its bytes do not decode.
  EXPECT_EQ(DeletePublicKey(OffsetOf(records, 1) + 6, id.data(), m_err, sizeof m_err), 0);
  EXPECT_NE(std::string(m_err), "");
  // An offset equal to the file size points past the last record, which gives the read or write
  // error.
  EXPECT_EQ(DeletePublicKey(uint32_t(before.size()), id.data(), m_err, sizeof m_err), 0);
  EXPECT_EQ(std::string(m_err), "Cannot read or write file: " + m_paths.publicPath);
  // None of the four failed calls may change a byte of the ring.
  EXPECT_EQ(qmtest::ReadFile(m_paths.publicPath), before);
}

TEST_F(KeyRingWrite, DeletingFromAFileHeldOpenElsewhereFails) {
  const auto records = WriteRing(m_paths.publicPath, 2);
  using namespace qm::platform;
  // The ring is held open with Share::Read, and the deletion is expected to fail to open it while
  // this handle lives.
  File holder = File::Open(m_paths.publicPath, Access::Read, Share::Read, Disposition::OpenExisting);
  const auto id = IdOf(0);
  EXPECT_EQ(DeletePublicKey(0, id.data(), m_err, sizeof m_err), 0);
  EXPECT_STREQ(m_err, "Cannot open public keys file.");
}

// A process killed at any moment of a deletion leaves the old or the new set
// of records, never a mixture.
TEST_F(KeyRingWrite, KilledDeletionLeavesTheOldOrTheNewRecords) {
  // 3000 records with keys of 900..906 give a ring of several megabytes, so a deletion lasts long
  // enough to be killed partway through.
  const auto records = WriteRing(m_paths.publicPath, 3000, 900);
  const std::string before = Join(records), after = Join(records, 0);
  const auto id = IdOf(0);
  // Each run restores the full ring first; a negative delay lets the child finish, and the call
  // then only measures how long a whole deletion takes.
  auto runChild = [&](std::chrono::microseconds delay) {
    m_dir.Write("rings/pubkeys.qpk", before);
    const pid_t child = ::fork();
    // The child passes no error buffer and reports success through its exit status alone.
    if (child == 0) _exit(DeletePublicKey(0, id.data(), nullptr, 0) == 1 ? 0 : 1);
    const auto start = std::chrono::steady_clock::now();
    if (delay.count() >= 0) {
      std::this_thread::sleep_for(delay);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  };
  const auto whole = runChild(std::chrono::microseconds(-1));
  ASSERT_EQ(qmtest::ReadFile(m_paths.publicPath), after);
  // The fixed seed makes the kill delays the same on every run.
  std::mt19937 random(7);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 12; ++round) {
    // Delays fall between 0 and the measured full duration, so kills land anywhere from before the
    // deletion starts to after it ends.
    runChild(std::chrono::microseconds(random() % (whole.count() + 1)));
    const std::string now = qmtest::ReadFile(m_paths.publicPath);
    ASSERT_TRUE(now == before || now == after) << "round " << round << ": " << now.size() << " bytes";
    (now == before ? sawOld : sawNew)++;
  }
  // The counts are only recorded, not asserted, because timing decides which outcome each round
  // sees.
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);
}

}  // namespace
