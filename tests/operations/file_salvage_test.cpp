// Salvaging a damaged encrypted file: the pieces before the damage come
// back byte for byte in the ".partial" file, compressed pieces each judged
// by their own check, and the outcome says what was kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "frame/qm_exception.h"
#include "operations/file_operations.h"
#include "operations/file_salvage.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace qm::ops;

// The same passphrase is set when encrypting and when salvaging, so salvage fails only because of
// the damage each case makes.
constexpr char kPassphrase[] = "correct horse";
constexpr size_t kPiece = 65536;
// Four whole pieces and a short one.
constexpr size_t kSourceSize = 4 * kPiece + 1000;

void SetPassphrase(KeyMaterial& key) {
  key.kind = qm::crypto::KeyKind::Passphrase;
  ASSERT_TRUE(key.bytes.Assign(kPassphrase));
}

// Words of random letters: compressible, and every piece unlike the others.
std::string Text(size_t size) {
  // The fixed seed makes the text the same on every run. Each character costs one draw to choose a
  // space (about one in seven), plus a second draw for one of sixteen letters.
  std::mt19937 generator(7);
  std::string text;
  while (text.size() < size) text += (generator() % 7 == 0) ? ' ' : char('a' + generator() % 16);
  return text.substr(0, size);
}

uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // Reads four bytes little-endian, so the byte at at+3 is the most significant: bytes 01 00 00 00
  // give 1.
  for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + size_t(i)]);
  return value;
}

// Where each chunk's length prefix sits in a one-entry file made with a passphrase.
std::vector<size_t> Chunks(const std::string& file) {
  // The byte at offset 43 holds the entry name's length, and the first chunk starts right after
  // the name.
  const size_t nameLength = uint8_t(file[43]);
  std::vector<size_t> chunks;
  // Each chunk is a 4-byte length followed by that many bytes, so the next chunk starts at at + 4
  // + length. The walk stops once no byte is left after a prefix.
  for (size_t at = 44 + nameLength; at + 4 < file.size(); at += 4 + U32(file, at)) chunks.push_back(at);
  return chunks;
}

class FileSalvageTest : public qmtest::ProfileTest {
 protected:
  std::string Encrypt(bool compress, uint8_t code) {
    const std::string source = m_dir.Write("src/notes.txt", m_text);
    EncryptRequest request;
    request.paths = {source};
    request.output = m_dir.File("notes.txt.qmp");
    // Removed so a file left by an earlier case does not stand at the output name.
    fs::remove(request.output);
    request.compress = compress;
    request.algMode = code;
    SetPassphrase(request.key);
    const Outcome outcome = EncryptFiles(request);
    EXPECT_TRUE(outcome.Ok()) << outcome.Message();
    return qmtest::ReadFile(request.output);
  }

  std::string m_text = Text(kSourceSize);
  qmtest::TempDir m_dir;
};

TEST_F(FileSalvageTest, KeepsThePiecesBeforeTheDamage) {
  enum class Damage { None, Flip, Cut, Length };
  const struct {
    const char* what;
    bool compress;
    uint8_t code;
    Damage damage;
    size_t chunk;  // the chunk damaged
    size_t bytes;  // bytes kept
    bool ok;
    bool checked;
  } cases[] = {
      {"intact", true, 3, Damage::None, 0, kSourceSize, true, true},
      {"compressed, a flipped byte in piece 3", true, 3, Damage::Flip, 2, 2 * kPiece, false, true},
      {"compressed in blocks, a flipped byte in piece 4", true, 2, Damage::Flip, 3, 3 * kPiece, false, true},
      {"compressed, the last piece damaged", true, 3, Damage::Flip, 4, 4 * kPiece, false, true},
      {"stored, cut in piece 4", false, 3, Damage::Cut, 3, 3 * kPiece, false, false},
      {"stored, a flipped byte in piece 2", false, 3, Damage::Flip, 1, kSourceSize, false, false},
      {"the first chunk's length damaged", true, 3, Damage::Length, 0, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = Encrypt(c.compress, c.code);
    const std::vector<size_t> chunks = Chunks(bytes);
    // Four whole pieces plus the short one make five chunks, one per piece.
    ASSERT_EQ(chunks.size(), 5u);
    const size_t at = chunks[c.chunk];
    // Flips one bit of a byte halfway into the chunk's payload, leaving its length prefix intact.
    if (c.damage == Damage::Flip) bytes[at + 4 + U32(bytes, at) / 2] ^= 0x40;
    // Cuts the file 100 bytes into the chunk's payload, so that chunk and all later ones are
    // missing.
    if (c.damage == Damage::Cut) bytes.resize(at + 4 + 100);
    // Setting the prefix's most significant byte makes the first chunk claim far more bytes than
    // the file holds, so nothing can be kept.
    if (c.damage == Damage::Length) bytes[at + 3] = char(0x7f);
    const std::string damaged = m_dir.Write("case/notes.txt.qmp", bytes);
    const std::string partial = m_dir.File("case/notes.txt.partial");
    // Removed so the existence check below reflects only this case.
    fs::remove(partial);

    SalvageFileRequest request;
    request.path = damaged;
    SetPassphrase(request.key);
    FileSalvageReport report;
    const Outcome outcome = SalvageFile(request, report);
    EXPECT_EQ(outcome.Ok(), c.ok) << outcome.Message();
    if (!c.ok) {
      EXPECT_EQ(outcome.code, QM_BAD_CHECKSUM);
    }
    EXPECT_EQ(report.output, partial);
    EXPECT_EQ(report.bytes, c.bytes);
    // A partial file counts whole pieces: 2 * kPiece bytes kept is 2 pieces. Only a full recovery
    // counts the short fifth piece, giving 5.
    EXPECT_EQ(report.pieces, c.bytes == kSourceSize ? 5u : c.bytes / kPiece);
    EXPECT_EQ(report.expected, 5u);
    EXPECT_EQ(report.checked, c.checked);
    EXPECT_EQ(report.written, c.bytes > 0);
    EXPECT_EQ(fs::exists(partial), c.bytes > 0);
    if (c.bytes > 0) {
      // Stored data has no check of its own: the flipped byte is kept, and
      // the report said so.
      const std::string kept = qmtest::ReadFile(partial);
      ASSERT_EQ(kept.size(), c.bytes);
      size_t differing = 0;
      for (size_t i = 0; i < kept.size(); ++i) differing += kept[i] != m_text[i];
      // Checked pieces are identical to the source. An unchecked flip shows up as exactly one
      // differing byte, and an unchecked cut keeps only bytes that were untouched.
      EXPECT_EQ(differing, c.checked ? 0u : c.damage == Damage::Flip ? 1u : 0u);
    }
    EXPECT_TRUE(qmtest::ReadFile(damaged) == bytes) << "the damaged file is left as it was";
  }
}

TEST_F(FileSalvageTest, ThePartialNameDropsOnlyTheEncryptedExtension) {
  EXPECT_EQ(PartialPathFor("/a/notes.txt.qmp"), "/a/notes.txt.partial");
  EXPECT_EQ(PartialPathFor("/a/NOTES.QMP"), "/a/NOTES.partial");
  EXPECT_EQ(PartialPathFor("/a/notes.bin"), "/a/notes.bin.partial");
  EXPECT_EQ(PartialPathFor(".qmp"), ".qmp.partial");
}

}  // namespace
