// Entries longer than the batches the chunk loops read and write at once:
// the writer matches the one-piece-at-a-time reference across batch
// boundaries, and extraction finds every chunk wherever a read cuts it.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/files/crypt_processor.h"
#include "engine/format/entry_format.h"
#include "engine/files/file_encrypt.h"
#include "entry_reference.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "support/test_env.h"

namespace {

using namespace entrytest;
using qm::platform::File;
namespace fs = std::filesystem;

constexpr size_t kPiece = 65536;
// Header length of an entry named "f.txt" under a password.
constexpr size_t kForgedHeader = 49;

class EntryBatchTest : public qmtest::ProfileTest {
 protected:
  // Encrypts `data` as the file data.bin and returns the entry written.
  std::string Encrypt(uint8_t code, bool compress, const std::string& data) {
    const std::string source = m_dir.Write("data.bin", data);
    CCryptProcessor writer;
    SetUpWriter(writer, code, false, compress ? CCryptProcessor::kFlagCompress : 0);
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
      reference.UseKeyMaterial(kPassword, 0, 1);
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
  int Extract(uint8_t code, const std::string& entry) {
    const std::string path = m_dir.Write("in.qmp", entry);
    try {
      CCryptProcessor reader;
      reader.SetAlgMode(code);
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
