// Entries longer than the batches the chunk loops read and write at once:
// the writer matches the one-piece-at-a-time reference across batch
// boundaries, and extraction finds every chunk wherever a read cuts it. In
// output feedback the keystream of a long entry is made ahead on a helper
// thread: the bytes stay those of the serial reference, and a cancel ends
// the helper with the loop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/files/crypt_processor.h"
#include "engine/format/entry_format.h"
#include "engine/files/file_encrypt.h"
#include "entry_reference.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "progress/sink.h"
#include "support/test_env.h"

namespace {

using namespace entrytest;
using qm::platform::File;
namespace fs = std::filesystem;

constexpr size_t kPiece = 65536;
// Header length of an entry named "f.txt" under a password.
constexpr size_t kForgedHeader = 49;
// Streams from this long have their keystream made ahead.
constexpr size_t kAheadMinimum = 1 << 20;

// Notes whether the cipher's keystream helper runs while the pieces go by,
// and when asked answers "stop" at the n-th pump that comes while it runs.
class AheadProbe final : public qm::progress::Sink {
 public:
  explicit AheadProbe(int cancelAt = 0) : m_cancelAt(cancelAt) {}
  void Watch(CAlgorithm& cipher) { m_cipher = &cipher; }
  void SetRange(uint64_t) override {}
  void Step(uint64_t) override { m_sawAhead = m_sawAhead || Running(); }
  void ShowLabel(const std::string&) override {}
  bool Pump() override { return !Running() || ++m_aheadPumps != m_cancelAt; }
  bool SawAhead() const { return m_sawAhead; }

 private:
  bool Running() const { return m_cipher && m_cipher->KeystreamAheadRunning(); }

  int m_cancelAt;
  int m_aheadPumps = 0;
  CAlgorithm* m_cipher = nullptr;
  bool m_sawAhead = false;
};

size_t ThreadCount() {
  return size_t(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// A thread can stay listed for a moment after its join returned.
bool ThreadsBackTo(size_t count) {
  for (int tries = 0; tries < 500; ++tries) {
    if (ThreadCount() <= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class EntryBatchTest : public qmtest::ProfileTest {
 protected:
  // Encrypts `data` as the file data.bin and returns the entry written.
  std::string Encrypt(uint8_t code, bool compress, const std::string& data, AheadProbe* probe = nullptr) {
    const std::string source = m_dir.Write("data.bin", data);
    CCryptProcessor writer;
    SetUpWriter(writer, code, false, compress ? CCryptProcessor::kFlagCompress : 0);
    if (probe) {
      probe->Watch(writer.Cipher());
      writer.SetProgress(probe);
    }
    CFileInfo info = qm::engine::MakeFileInfo(source);
    writer.SetCurrentFile(&info);
    File out = File::Open(m_dir.File("data.qmp"), qm::platform::Access::ReadWrite,
                          qm::platform::Share::None, qm::platform::Disposition::CreateAlways);
    writer.EncryptEntry(out);
    writer.SetCurrentFile(nullptr);
    out.Close();
    return qmtest::ReadFile(m_dir.File("data.qmp"));
  }

  // The reference entry of `pieces`, with the salt and check of `written`
  // when given, else fresh ones.
  std::string Reference(uint8_t code, uint8_t flags, const std::string& name, uint32_t size,
                        const std::vector<std::string>& pieces, const std::string& written = "") {
    CCryptProcessor reference;
    reference.SetAlgMode(code);
    RefEntry entry;
    if (written.empty()) {
      reference.UseKeyMaterial(kPassword, 0, CCryptProcessor::Salt::Fresh);
      entry.salt = reference.Key().GetSalt();
      entry.check = reference.Key().GetKeyCheck();
    } else {
      entry.salt = reinterpret_cast<const uint8_t*>(written.data() + 7);
      entry.check = reinterpret_cast<const uint8_t*>(written.data() + 15);
      EXPECT_TRUE(reference.Key().VerifySetPassword(kPassword, entry.salt, entry.check));
      const CFileInfo info = qm::engine::MakeFileInfo(m_dir.File(name));
      entry.creation = info.m_creation;
      entry.lastWrite = info.m_lastWrite;
    }
    entry.flags = flags;
    entry.code = code;
    entry.sourceSize = size;
    entry.name = name;
    entry.pieces = pieces;
    return BuildEntry(reference, entry);
  }

  // Extracts `entry` into the folder "out" and returns the code it fails
  // with, -1 when it succeeds.
  int Extract(uint8_t code, const std::string& entry, AheadProbe* probe = nullptr) {
    const std::string path = m_dir.Write("in.qmp", entry);
    try {
      CCryptProcessor reader;
      reader.SetAlgMode(code);
      if (probe) {
        probe->Watch(reader.Cipher());
        reader.SetProgress(probe);
      }
      reader.Key().GenerateKeyFromPassword(kPassword, 0);
      File in = File::Open(path, qm::platform::Access::Read, qm::platform::Share::Read,
                           qm::platform::Disposition::OpenExisting);
      if (!reader.VerifyPassword(in, kPassword)) return QM_INVALID_PASSWORD;
      reader.ExtractEntry(in, m_dir.File("out"));
    } catch (CQMException* failure) {
      const int failed = failure->Code();
      failure->Delete();
      return failed;
    }
    return -1;
  }

  bool NoFileCreated() const {
    if (!fs::exists(m_dir.Path() / "out")) return true;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path() / "out"))
      if (!entry.is_directory()) return false;
    return true;
  }

  qmtest::TempDir m_dir;
};

struct BatchCase {
  size_t size;
  bool compress;
  uint8_t code;
};

std::vector<BatchCase> BatchMatrix() {
  std::vector<BatchCase> cases;
  for (uint8_t code : {2, 3}) {
    for (size_t size : {16 * kPiece - 1, 16 * kPiece, 16 * kPiece + 1, 33 * kPiece + 5})
      cases.push_back({size, false, code});
    for (size_t size : {4 * kPiece, 4 * kPiece + 1, 9 * kPiece + 3}) cases.push_back({size, true, code});
  }
  return cases;
}

std::string Describe(const BatchCase& c) {
  return "size" + std::to_string(c.size) + (c.compress ? "_z" : "_plain") + "_code" + std::to_string(c.code);
}

void PrintTo(const BatchCase& c, std::ostream* out) { *out << Describe(c); }

std::string BatchName(const ::testing::TestParamInfo<BatchCase>& info) { return Describe(info.param); }

class BatchSizes : public EntryBatchTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchSizes, WriterMatchesReferenceAndRoundTrips) {
  const auto [size, compress, code] = GetParam();
  const std::string data = compress ? TextBytes(size) : RandomBytes(size, uint32_t(size));
  const std::string written = Encrypt(code, compress, data);
  const uint8_t flags = compress ? CCryptProcessor::kFlagCompress : 0;
  ASSERT_EQ(written, Reference(code, flags, "data.bin", uint32_t(size), Pieces(data, compress), written));
  ASSERT_EQ(Extract(code, written), -1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/data.bin")), data);
}

INSTANTIATE_TEST_SUITE_P(Batches, BatchSizes, ::testing::ValuesIn(BatchMatrix()), BatchName);

struct AheadSizeCase {
  size_t size;
  bool compress;
  bool text;  // else random bytes, which grow when compressed
  uint8_t code;
  bool writerAhead;  // the source reaches the cut-over
  bool readerAhead;  // the entry's chunks reach it
};

void PrintTo(const AheadSizeCase& c, std::ostream* out) {
  *out << c.size << (c.compress ? (c.text ? " text, compressed" : " random, compressed") : " plain") << " code "
       << int(c.code);
}

std::vector<AheadSizeCase> AheadMatrix() {
  std::vector<AheadSizeCase> cases;
  // AES and Blowfish in output feedback: blocks of 16 and of 8 bytes.
  for (uint8_t code : {3, 7}) {
    for (size_t size : {size_t(0), size_t(1), kPiece - 1, kPiece, kPiece + 1, 5 * kPiece + 7})
      cases.push_back({size, false, false, code, false, false});
    // The length prefixes take the entry's chunks over the cut-over first.
    cases.push_back({kAheadMinimum - 1, false, false, code, false, true});
    for (size_t size : {kAheadMinimum, kAheadMinimum + 1, 40 * kPiece + 3})
      cases.push_back({size, false, false, code, true, true});
  }
  for (size_t size : {size_t(0), kPiece + 1, kAheadMinimum - 1}) cases.push_back({size, true, true, 3, false, false});
  for (size_t size : {kAheadMinimum, 40 * kPiece + 3}) cases.push_back({size, true, true, 3, true, false});
  // Stored pieces outgrow the source: the writer needs keystream past what
  // the helper was asked for.
  cases.push_back({kAheadMinimum + 1, true, false, 3, true, true});
  return cases;
}

std::string AheadName(const ::testing::TestParamInfo<AheadSizeCase>& info) {
  const AheadSizeCase& c = info.param;
  return "size" + std::to_string(c.size) + (c.compress ? (c.text ? "_text_z" : "_random_z") : "_plain") + "_code" +
         std::to_string(c.code);
}

class AheadSizes : public EntryBatchTest, public ::testing::WithParamInterface<AheadSizeCase> {};

TEST_P(AheadSizes, KeystreamAheadGivesTheSerialBytes) {
  const AheadSizeCase& c = GetParam();
  const std::string data = c.text ? TextBytes(c.size) : RandomBytes(c.size, uint32_t(c.size) + c.code);
  AheadProbe writing, reading;
  const std::string written = Encrypt(c.code, c.compress, data, &writing);
  EXPECT_EQ(writing.SawAhead(), c.writerAhead);
  const uint8_t flags = c.compress ? CCryptProcessor::kFlagCompress : 0;
  ASSERT_EQ(written, Reference(c.code, flags, "data.bin", uint32_t(c.size), Pieces(data, c.compress), written));
  ASSERT_EQ(Extract(c.code, written, &reading), -1);
  EXPECT_EQ(reading.SawAhead(), c.readerAhead);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/data.bin")), data);
}

INSTANTIATE_TEST_SUITE_P(OutputFeedback, AheadSizes, ::testing::ValuesIn(AheadMatrix()), AheadName);

// A cancel in the middle of a long entry ends the keystream helper with the
// chunk loop's own threads, in both directions.
TEST_F(EntryBatchTest, ACancelLeavesNoKeystreamThreadBehind) {
  const std::string data = RandomBytes(3 * kAheadMinimum, 11);
  const std::string entry = Encrypt(3, false, data);
  const size_t before = ThreadCount();

  AheadProbe writing(5);
  int code = -1;
  try {
    Encrypt(3, false, data, &writing);
  } catch (CQMException* failure) {
    code = failure->Code();
    failure->Delete();
  }
  EXPECT_EQ(code, QM_CANCELED);
  EXPECT_TRUE(writing.SawAhead());
  EXPECT_TRUE(ThreadsBackTo(before)) << ThreadCount() << " threads, " << before << " before";

  AheadProbe reading(5);
  EXPECT_EQ(Extract(3, entry, &reading), QM_CANCELED);
  EXPECT_TRUE(reading.SawAhead());
  EXPECT_TRUE(ThreadsBackTo(before)) << ThreadCount() << " threads, " << before << " before";
  EXPECT_TRUE(NoFileCreated());
}

TEST_F(EntryBatchTest, ManyTinyChunksAreAllFound) {
  std::vector<std::string> pieces;
  std::string data;
  for (int i = 0; i < 700; ++i) {
    pieces.push_back(std::to_string(i % 10) + "ab");
    data += pieces.back();
  }
  ASSERT_EQ(Extract(3, Reference(3, 0, "f.txt", uint32_t(data.size()), pieces)), -1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/f.txt")), data);
}

// The chunk after eighteen whole pieces lies past the first read.
TEST_F(EntryBatchTest, ALengthBeyondTheEntryIsRefusedAfterAReadBoundary) {
  const std::string data = RandomBytes(20 * kPiece, 5);
  std::string entry = Reference(3, 0, "f.txt", uint32_t(data.size()), Pieces(data, false));
  entry[kForgedHeader + 18 * (4 + kPiece) + 2] = char(0x7f);
  Reseal(entry);
  EXPECT_EQ(Extract(3, entry), QM_BAD_CHECKSUM);
  EXPECT_TRUE(NoFileCreated());
}

}  // namespace
