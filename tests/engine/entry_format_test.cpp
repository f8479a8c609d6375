// The entry's bytes on disk: the writer against a one-piece-at-a-time
// reference built from the cipher alone, the worked sizes, and the
// round trip across the piece boundaries, compression and the four modes.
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

// The writer's bytes are compared against a reference entry built from the cipher alone, then read
// back. Each test has its own temporary folder.
class EntryFormatTest : public qmtest::ProfileTest {
 protected:
  // Encrypts `source` as one entry into `output` with the writer under test.
  void Encrypt(CCryptProcessor& writer, const std::string& source, const std::string& output) {
    CFileInfo info = qm::engine::MakeFileInfo(source);
    writer.SetCurrentFile(&info);
    File out = File::Open(output, qm::platform::Access::ReadWrite, qm::platform::Share::None,
                          qm::platform::Disposition::CreateAlways);
    ASSERT_TRUE(out.IsOpen());
    writer.EncryptEntry(out);
    // info is local to this method, so the writer must not keep a pointer to it after the return.
    writer.SetCurrentFile(nullptr);
  }

  // The reference entry for what `writer` wrote from `data` into `output`.
  std::string Reference(CCryptProcessor& writer, uint8_t code, bool keyBased, uint8_t flags,
                        const std::string& source, const std::string& data, const std::string& output) {
    // The writer's salt is random, so the reference reads the salt (offset 7) and key check
    // (offset 15) back from the written file instead of drawing its own.
    const std::string written = qmtest::ReadFile(output);
    CCryptProcessor reference;
    SetUpKey(reference, code, keyBased, output);
    CFileInfo info = qm::engine::MakeFileInfo(source);
    RefEntry entry;
    // Bit 1 marks a key-based entry. The compress bit 2 decides whether the reference pieces are
    // deflated.
    entry.flags = flags | (keyBased ? 1 : 0);
    entry.code = code;
    entry.salt = reinterpret_cast<const uint8_t*>(written.data() + 7);
    entry.check = reinterpret_cast<const uint8_t*>(written.data() + 15);
    entry.keyId = writer.Key().GetKeyIDStr();
    entry.sourceSize = uint32_t(data.size());
    entry.creation = info.m_creation;
    entry.lastWrite = info.m_lastWrite;
    entry.name = info.m_fileName;
    entry.pieces = Pieces(data, flags & 2);
    if (!keyBased) {
      // For a passphrase, the reference key must come from kPassword under the written salt.
      // Otherwise the reference would encrypt with a different key and no byte would match.
      EXPECT_TRUE(reference.Key().VerifySetPassword(kPassword, entry.salt, entry.check));
    }
    return BuildEntry(reference, entry);
  }

  // Extracts the entry of `path` into `folder` with the right key.
  void Extract(uint8_t code, bool keyBased, const std::string& path, const std::string& folder) {
    CCryptProcessor reader;
    SetUpKey(reader, code, keyBased, path);
    File in = File::Open(path, qm::platform::Access::Read, qm::platform::Share::Read,
                         qm::platform::Disposition::OpenExisting);
    ASSERT_TRUE(in.IsOpen());
    // Key-based entries are verified with the key, and passphrase entries with kPassword.
    // ExtractEntry needs one of these checks to have passed first.
    ASSERT_TRUE(keyBased ? reader.VerifyKey(in, nullptr, 0) : reader.VerifyPassword(in, kPassword));
    reader.ExtractEntry(in, folder);
  }

  qmtest::TempDir m_dir;
};

struct WorkedCase {
  uint8_t code;
  bool keyBased;
};

// Names such as "code3_key" label both the instantiated tests and, through PrintTo, the failure
// output.
std::string Describe(const WorkedCase& c) {
  return "code" + std::to_string(c.code) + (c.keyBased ? "_key" : "_passphrase");
}

void PrintTo(const WorkedCase& c, std::ostream* out) { *out << Describe(c); }

class WorkedSizes : public EntryFormatTest, public ::testing::WithParamInterface<WorkedCase> {};

// A 5-byte file named with 5 bytes: H = 49 (65 with a key ID); in mode 3 the
// one chunk is 4 + 5 bytes, the total 58 (74) and the file 62 (78) bytes.
TEST_P(WorkedSizes, FiveByteFileMatchesTheReferenceByteForByte) {
  const auto [code, keyBased] = GetParam();
  const std::string source = m_dir.Write("f.txt", "hello");
  const std::string output = m_dir.File("f.qmp");
  CCryptProcessor writer;
  SetUpWriter(writer, code, keyBased, 0);
  Encrypt(writer, source, output);
  const std::string written = qmtest::ReadFile(output);
  EXPECT_EQ(written, Reference(writer, code, keyBased, 0, source, "hello", output));

  // The key ID adds 16 bytes at offset 23, right after the salt and key check, so the header grows
  // from 49 to 65.
  const uint32_t header = keyBased ? 65 : 49;
  // The cipher length of the single 5-byte chunk depends on the mode, so it is asked of the
  // writer's cipher.
  const uint32_t cipher = uint32_t(writer.Cipher().EncryptLength(5));
  CFileInfo info = qm::engine::MakeFileInfo(source);
  // Encrypt left no file set, so the same file is set again before HeaderSize is read.
  writer.SetCurrentFile(&info);
  EXPECT_EQ(writer.HeaderSize(), header);
  EXPECT_EQ(uint8_t(written[0]), 22);
  // Bytes 1 to 4 hold the length the checksum covers: the header, the 4-byte chunk length and the
  // chunk. In mode 3 with a passphrase that is 49 + 4 + 5 = 58.
  EXPECT_EQ(U32At(written, 1), header + 4 + cipher);
  EXPECT_EQ(uint8_t(written[5]), keyBased ? 1 : 0);
  EXPECT_EQ(uint8_t(written[6]), code);
  // The name length sits 6 bytes before the end of the header, directly before the 5 name bytes:
  // offset 43 for a 49-byte header.
  EXPECT_EQ(uint8_t(written[header - 6]), 5) << "the name length byte stays plain";
  EXPECT_EQ(U32At(written, header), cipher);
  // A 4-byte checksum follows the chunk, giving 58 + 4 = 62 bytes.
  EXPECT_EQ(written.size(), header + 4 + cipher + 4);
  if (code == 3) {
    EXPECT_EQ(written.size(), keyBased ? 78u : 62u);
  }
  if (keyBased) {
    const std::string keyId(reinterpret_cast<const char*>(writer.Key().GetKeyIDStr()), 16);
    EXPECT_EQ(written.substr(23, 16), keyId);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WorkedSizes,
                         ::testing::Values(WorkedCase{3, false}, WorkedCase{3, true}, WorkedCase{1, false},
                                           WorkedCase{2, true}, WorkedCase{4, false},
                                           WorkedCase{7, false}, WorkedCase{34, true},
                                           WorkedCase{40, false}, WorkedCase{29, true}),
                         [](const ::testing::TestParamInfo<WorkedCase>& info) { return Describe(info.param); });

struct MatrixCase {
  size_t size;
  bool compress;
  uint8_t code;
};

std::string Describe(const MatrixCase& c) {
  return "size" + std::to_string(c.size) + (c.compress ? "_z" : "_plain") + "_code" + std::to_string(c.code);
}

void PrintTo(const MatrixCase& c, std::ostream* out) { *out << Describe(c); }

std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info) { return Describe(info.param); }

// 6 sizes × 2 × 4 codes give 48 cases. The sizes are 0 and 1, then just below, on and just above
// the 65536-byte piece boundary, then two full pieces plus 77 bytes.
std::vector<MatrixCase> Matrix() {
  std::vector<MatrixCase> cases;
  for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(2 * 65536 + 77)})
    for (bool compress : {false, true})
      for (uint8_t code : {1, 2, 3, 4}) cases.push_back({size, compress, code});
  return cases;
}

class Boundaries : public EntryFormatTest, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(Boundaries, WriterMatchesReferenceAndRoundTrips) {
  const auto [size, compress, code] = GetParam();
  // The odd sizes (1, 65535, 65537 and 131149) run key-based, while 0 and 65536 use the
  // passphrase, so both kinds meet the boundary.
  const bool keyBased = size % 2 == 1;
  // Compressed cases take text, and plain cases take random bytes seeded with the size, so each
  // size has its own data.
  const std::string data = compress ? TextBytes(size) : RandomBytes(size, uint32_t(size));
  const std::string source = m_dir.Write("data.bin", data);
  const std::string output = m_dir.File("data.qmp");
  const uint8_t flags = compress ? CCryptProcessor::kFlagCompress : 0;
  CCryptProcessor writer;
  SetUpWriter(writer, code, keyBased, flags);
  Encrypt(writer, source, output);
  const std::string written = qmtest::ReadFile(output);
  ASSERT_EQ(written, Reference(writer, code, keyBased, flags, source, data, output));
  // A multiple of the piece size, the empty file included, ends with a chunk
  // made from an empty piece.
  EXPECT_EQ(Pieces(data, false).size(), size / 65536 + 1);

  Extract(code, keyBased, output, m_dir.File("out"));
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/data.bin")), data);
}

INSTANTIATE_TEST_SUITE_P(Matrix, Boundaries, ::testing::ValuesIn(Matrix()), CaseName);

TEST_F(EntryFormatTest, AppendChecksumGivesTheWritersChecksum) {
  const std::string source = m_dir.Write("t.txt", TextBytes(200000));
  const std::string output = m_dir.File("t.qmp");
  CCryptProcessor writer;
  SetUpWriter(writer, 6, false, CCryptProcessor::kFlagCompress);
  Encrypt(writer, source, output);
  const std::string written = qmtest::ReadFile(output);
  // The 4-byte checksum is dropped and AppendChecksum writes it again. The file must come out byte
  // for byte as the writer left it.
  fs::resize_file(output, written.size() - 4);
  File file = File::Open(output, qm::platform::Access::ReadWrite, qm::platform::Share::None,
                         qm::platform::Disposition::OpenExisting);
  qm::engine::AppendChecksum(file);
  file.Close();
  EXPECT_EQ(qmtest::ReadFile(output), written);
}

TEST_F(EntryFormatTest, TwoEntriesOfOneKeyShareSaltAndCheckAndBothExtract) {
  const std::string first = m_dir.Write("one.txt", "first file");
  const std::string second = m_dir.Write("two.txt", TextBytes(70000));
  const std::string output = m_dir.File("both.qma");
  CCryptProcessor writer;
  SetUpWriter(writer, 2, false, CCryptProcessor::kFlagCompress);
  File out = File::Open(output, qm::platform::Access::ReadWrite, qm::platform::Share::None,
                        qm::platform::Disposition::CreateAlways);
  for (const std::string& path : {first, second}) {
    CFileInfo info = qm::engine::MakeFileInfo(path);
    writer.SetCurrentFile(&info);
    // Each entry is appended at the end of the same file, under the one writer key set up above.
    out.Seek(0, qm::platform::SeekFrom::End);
    writer.EncryptEntry(out);
  }
  out.Close();
  const std::string written = qmtest::ReadFile(output);
  // The second entry starts after the first entry's covered length, read from bytes 1 to 4, plus
  // that entry's 4-byte checksum.
  const uint32_t secondAt = U32At(written, 1) + 4;
  // The 16 bytes from offset 7 are the salt and key check, and a single key gives both entries the
  // same ones.
  EXPECT_EQ(written.substr(7, 16), written.substr(secondAt + 7, 16));

  CCryptProcessor reader;
  reader.SetAlgMode(2);
  File in = File::Open(output, qm::platform::Access::Read, qm::platform::Share::Read,
                       qm::platform::Disposition::OpenExisting);
  // One password check serves both entries. After the first ExtractEntry, the file is moved to the
  // second entry explicitly.
  ASSERT_TRUE(reader.VerifyPassword(in, kPassword));
  reader.ExtractEntry(in, m_dir.File("out"));
  in.Seek(secondAt, qm::platform::SeekFrom::Begin);
  reader.ExtractEntry(in, m_dir.File("out"));
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/one.txt")), "first file");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/two.txt")), TextBytes(70000));
}

TEST_F(EntryFormatTest, HeaderRoundTripsItsFields) {
  const std::string source = m_dir.Write("five5", "12345");
  const std::string output = m_dir.File("five5.qmp");
  CCryptProcessor writer;
  SetUpWriter(writer, 9, true, 0);
  CFileInfo info = qm::engine::MakeFileInfo(source);
  info.m_relativeFolder = "dir\\";
  // The name-with-folder flag makes "dir\\" part of the stored name.
  writer.SetFlags(writer.GetFlags() | CCryptProcessor::kFlagNameWithFolder);
  writer.SetCurrentFile(&info);
  File out = File::Open(output, qm::platform::Access::ReadWrite, qm::platform::Share::None,
                        qm::platform::Disposition::CreateAlways);
  writer.EncryptEntry(out);
  out.Seek(0, qm::platform::SeekFrom::Begin);

  CCryptProcessor reader;
  SetUpKey(reader, 9, true, output);
  qm::engine::EntryHeader header;
  // 69 is the 65-byte key-based header plus 4. Reading the header does not move the file position.
  EXPECT_EQ(reader.ReadEntryHeader(out, header), 65u + 4);
  EXPECT_EQ(out.Position(), 0);
  // 5 is the key-based bit 1 plus 4, the name-with-folder bit. The compress bit stays clear.
  EXPECT_EQ(header.flags, 5);
  EXPECT_TRUE(reader.KeyBased() && reader.NameWithFolder() && !reader.Compress());
  EXPECT_EQ(header.algMode, 9);
  EXPECT_EQ(header.sourceSize, 5u);
  EXPECT_EQ(header.name, "dir\\five5");
  EXPECT_EQ(qm::platform::FileTimeValue(header.lastWrite), qm::platform::FileTimeValue(info.m_lastWrite));
  EXPECT_EQ(qm::platform::FileTimeValue(header.creation), qm::platform::FileTimeValue(info.m_creation));
}

}  // namespace
