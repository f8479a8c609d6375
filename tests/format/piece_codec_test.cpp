// The compressed pieces: every stream the writer makes is read by zlib's
// own uncompress(), streams that zlib wrote keep reading with the zero fill
// of modes 1 and 2 behind them, a damaged or oversized stream is refused,
// and the sample check tells files worth compressing from the rest.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/format/entry_chunk_zlib.h"
#include "format_fixture.h"
#include "platform/file.h"
#include "support/test_env.h"

namespace {

using namespace formattest;
using namespace qm::engine;

// Each appended line starts the phrase 0 to 6 characters in (pointer arithmetic on kWords) and
// ends with the counter, so for i = 2 the line begins "n entry holds" and ends "2\n". The repeated
// words make the text compress well, and the rising counters keep the lines from being identical;
// the loop overshoots, so substr cuts the result to exactly size.
std::string Text(size_t size) {
  static const char kWords[] = "an entry holds its header, its chunks and a checksum; ";
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += kWords + (i % 7) + std::to_string(i) + "\n";
  return text.substr(0, size);
}

struct PieceCase {
  const char* label;
  std::string piece;
};

// The cases cover the edges: empty and one-byte pieces, a full piece of seeded random bytes that
// deflate cannot shrink, a full piece of zeros that shrinks to almost nothing, and text at full
// and short size.
std::vector<PieceCase> PieceCases() {
  return {{"empty", ""},
          {"one_byte", "x"},
          {"incompressible", RandomBytes(kPieceSize, 11)},
          {"highly_compressible", std::string(kPieceSize, '\0')},
          {"text_65536", Text(kPieceSize)},
          {"short_text", Text(1000)}};
}

void PrintTo(const PieceCase& c, std::ostream* out) { *out << c.label; }

class PieceCodecTest : public ::testing::TestWithParam<PieceCase> {};

// Deflates into a buffer of kPackedCapacity bytes, then cuts it to the length Pack reports; a Pack
// that returns false is recorded as a test failure through EXPECT_TRUE.
std::string Pack(const std::string& piece) {
  std::string packed(kPackedCapacity, '\0');
  uint32_t length = 0;
  PieceDeflater deflater;
  EXPECT_TRUE(deflater.Pack(reinterpret_cast<const uint8_t*>(piece.data()), uint32_t(piece.size()),
                            reinterpret_cast<uint8_t*>(packed.data()), kPackedCapacity, &length));
  packed.resize(length);
  return packed;
}

// What zlib's uncompress() makes of a stream, as an earlier build reads it.
std::string ZlibUncompress(const std::string& packed) {
  // The room is one piece, so a stream that inflates past kPieceSize makes uncompress fail rather
  // than overrun; on failure the result is emptied and the caller's comparison fails.
  std::string plain(kPieceSize, '\0');
  uLongf length = plain.size();
  const int result = ::uncompress(reinterpret_cast<Bytef*>(plain.data()), &length,
                                  reinterpret_cast<const Bytef*>(packed.data()), packed.size());
  EXPECT_EQ(result, Z_OK);
  plain.resize(result == Z_OK ? length : 0);
  return plain;
}

// room defaults to a whole piece; a smaller room checks the size limit. On failure plain is
// emptied, so a stale result cannot pass a later comparison.
bool Unpack(PieceInflater& inflater, const std::string& packed, std::string* plain, uint32_t room = kPieceSize) {
  plain->assign(room, '\0');
  uint32_t length = 0;
  const bool ok = inflater.Unpack(reinterpret_cast<const uint8_t*>(packed.data()), uint32_t(packed.size()),
                                  reinterpret_cast<uint8_t*>(plain->data()), room, &length);
  plain->resize(ok ? length : 0);
  return ok;
}

TEST_P(PieceCodecTest, ZlibUncompressReadsTheStreamAndTheInflaterIgnoresTheFill) {
  const std::string& piece = GetParam().piece;
  const std::string packed = Pack(piece);
  ASSERT_FALSE(packed.empty());
  EXPECT_EQ(ZlibUncompress(packed), piece);
  PieceInflater inflater;
  std::string plain;
  // The 15 trailing zero bytes follow the stream as a reader meets them; the inflater has to stop
  // at the stream's end and return the piece unchanged.
  ASSERT_TRUE(Unpack(inflater, packed + std::string(15, '\0'), &plain));
  EXPECT_EQ(plain, piece);
}

TEST_P(PieceCodecTest, StreamsThatZlibWroteKeepReading) {
  const std::string& piece = GetParam().piece;
  // compressBound is zlib's worst-case output size, so compress cannot run out of room; the buffer
  // is then cut to what compress wrote and followed by 7 zeros.
  std::string packed(compressBound(piece.size()), '\0');
  uLongf length = packed.size();
  ASSERT_EQ(::compress(reinterpret_cast<Bytef*>(packed.data()), &length,
                       reinterpret_cast<const Bytef*>(piece.data()), piece.size()),
            Z_OK);
  packed.resize(length);
  PieceInflater inflater;
  std::string plain;
  ASSERT_TRUE(Unpack(inflater, packed + std::string(7, '\0'), &plain));
  EXPECT_EQ(plain, piece);
}

INSTANTIATE_TEST_SUITE_P(Pieces, PieceCodecTest, ::testing::ValuesIn(PieceCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PieceInflaterTest, RefusesDamagedCutAndOversizedStreams) {
  const std::string text = Text(kPieceSize);
  const std::string packed = Pack(text);
  PieceInflater inflater;
  std::string plain;
  std::string flipped = packed;
  // Flips bit 0x20 of the middle byte; the inflater must reject the stream itself or its trailing
  // Adler-32.
  flipped[packed.size() / 2] ^= 0x20;
  EXPECT_FALSE(Unpack(inflater, flipped, &plain)) << "a changed byte fails the stream or its Adler-32";
  EXPECT_FALSE(Unpack(inflater, packed.substr(0, packed.size() - 1), &plain)) << "cut short";
  // The text is exactly kPieceSize bytes long, so a room one byte smaller cannot hold it.
  EXPECT_FALSE(Unpack(inflater, packed, &plain, kPieceSize - 1)) << "inflates past the room";
  // This runs last so that it shows the same inflater still decodes after three failed calls.
  ASSERT_TRUE(Unpack(inflater, packed, &plain)) << "the inflater is usable after failures";
  EXPECT_EQ(plain, text);
}

struct SampleCase {
  const char* label;
  std::string bytes;
  bool worth;
};

// random is 1 MiB from seed 5. text_head_then_random puts one piece of text before 3 MiB of noise,
// and random_head_then_zeros puts 300000 random bytes before 1 MiB of zeros, so the verdict must
// come from samples spread over the whole file, not from the head alone.
std::vector<SampleCase> SampleCases() {
  const std::string random = RandomBytes(1 << 20, 5);
  return {{"empty", "", false},
          {"one_byte", "x", false},
          {"text", Text(300000), true},
          {"zeros", std::string(1 << 20, '\0'), true},
          {"random", random, false},
          // A compressible head alone does not carry a file of noise.
          {"text_head_then_random", Text(kPieceSize) + random + random + random, false},
          {"random_head_then_zeros", random.substr(0, 300000) + std::string(1 << 20, '\0'), true}};
}

void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.label; }

class SampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleTest, DecidesFromSpreadSamplesAndLeavesThePosition) {
  qmtest::TempDir dir;
  const std::string path = dir.Write("source", GetParam().bytes);
  qm::platform::File source = qm::platform::File::Open(path, qm::platform::Access::Read, qm::platform::Share::Read,
                                                       qm::platform::Disposition::OpenExisting);
  ASSERT_TRUE(source.IsOpen());
  EXPECT_EQ(WorthCompressing(source, GetParam().bytes.size()), GetParam().worth);
  // WorthCompressing reads samples across the file, and it must leave the position at the start
  // where it found it.
  EXPECT_EQ(source.Position(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, SampleTest, ::testing::ValuesIn(SampleCases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
