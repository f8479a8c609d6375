// The engine's own OFB keystream against the library's OFB mode object, for
// every cipher, over messages cut into calls of random sizes: calls that end
// inside a block, empty calls, and calls that cross the engine's keystream
// runs. The keystream made ahead on a helper thread gives the same bytes
// wherever it starts and stops.
#include <gtest/gtest.h>

#include <cryptopp/modes.h>

#include <limits>
#include <random>

#include "crypto/cipher_factory.h"
#include "crypto/ofb_stream.h"
#include "crypto/vector_support.h"

namespace qmtest {
namespace {

using namespace qm::crypto;

ByteVec RandomBytes(std::mt19937& random, size_t length) {
  ByteVec bytes(length);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Mostly short calls, so that many end inside a block, with some long
// enough to span several keystream runs.
std::vector<size_t> RandomCalls(std::mt19937& random, size_t total) {
  std::vector<size_t> calls;
  for (size_t sum = 0; sum < total;) {
    const size_t size = random() % 4 == 0 ? random() % 9000 : random() % 40;
    calls.push_back(size);
    sum += size;
  }
  return calls;
}

ByteVec LibraryOfb(unsigned algorithm, const ByteVec& key, const ByteVec& iv, const ByteVec& data) {
  const BlockCipherPair ciphers = MakeBlockCiphers(algorithm, key.data(), key.size());
  CryptoPP::OFB_Mode_ExternalCipher::Encryption ofb(*ciphers.encryptor, iv.data());
  ByteVec out(data.size());
  ofb.ProcessData(out.data(), data.data(), data.size());
  return out;
}

class OfbStreamTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(OfbStreamTest, RandomCallSizesGiveTheLibraryModeStream) {
  std::mt19937 random(GetParam() + 1);
  const AlgorithmInfo* info = FindAlgorithm(GetParam());
  for (int round = 0; round < 4; ++round) {
    const ByteVec key = RandomBytes(random, info->maxKeyLength);
    const ByteVec iv = RandomBytes(random, kMaxBlockSize);
    const ByteVec plain = RandomBytes(random, random() % 30000);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << plain.size() << " bytes");
    const ByteVec expected = LibraryOfb(GetParam(), key, iv, plain);

    KeyedEngine engine(GetParam(), MODE_OFB, key, iv);
    EXPECT_EQ(engine.EncryptInPieces(plain, RandomCalls(random, plain.size())), expected);
    engine->Restart();
    EXPECT_EQ(engine.DecryptInPieces(expected, RandomCalls(random, plain.size())), plain);
  }
}

TEST_P(OfbStreamTest, InPlaceCallsGiveTheSameStream) {
  std::mt19937 random(GetParam() + 100);
  const ByteVec key = RandomBytes(random, FindAlgorithm(GetParam())->minKeyLength);
  const ByteVec iv = RandomBytes(random, kMaxBlockSize);
  const ByteVec plain = RandomBytes(random, 10000);
  const BlockCipherPair ciphers = MakeBlockCiphers(GetParam(), key.data(), key.size());
  OfbStream stream(*ciphers.encryptor, iv.data());
  ByteVec data = plain;
  size_t at = 0;
  for (size_t call : RandomCalls(random, data.size())) {
    call = std::min(call, data.size() - at);
    stream.Process(data.data() + at, call, data.data() + at);
    at += call;
  }
  EXPECT_EQ(data, LibraryOfb(GetParam(), key, iv, plain));
}

// One stream: `leadIn` bytes made serially, then StartAhead(expected), calls
// up to `stopAt` (StopAhead there) and the rest serially again, `total` in all.
struct AheadCase {
  const char* name;
  size_t leadIn;
  uint64_t expected;
  size_t stopAt;
  size_t total;
  bool randomCalls;  // else calls of one 65,536-byte piece
  bool threaded;     // whether a helper starts
};

constexpr size_t kMinimum = OfbStream::kAheadMinimum;
constexpr size_t kPiece = 65536;
constexpr size_t kNoStop = std::numeric_limits<size_t>::max();

const AheadCase kAheadCases[] = {
    {"BelowTheCutOverStaysSerial", 0, kMinimum - 1, kNoStop, kMinimum - 1, false, false},
    {"AtTheCutOver", 0, kMinimum, kNoStop, kMinimum, false, true},
    {"OneByteAboveTheCutOver", 0, kMinimum + 1, kNoStop, kMinimum + 1, false, true},
    {"AfterALeadInEndingInsideABlock", 5, 3 * kMinimum, kNoStop, 3 * kMinimum + 5, false, true},
    {"AfterALeadInEndingInsideARun", 4100, 3 * kMinimum, kNoStop, 3 * kMinimum + 4100, true, true},
    {"NeedingMoreThanExpected", 0, kMinimum, kNoStop, 2 * kMinimum + 3, false, true},
    {"StoppedInsideABlock", 0, 3 * kMinimum, kMinimum + 7, 2 * kMinimum, true, true},
    {"StoppedAtABlockEnd", 0, 3 * kMinimum, 5 * kPiece + 16, 2 * kMinimum, false, true},
    {"StoppedAtAHelperRunEnd", 0, 3 * kMinimum, kMinimum / 2, kMinimum, false, true},
    {"StoppedBeforeUse", 3, 8 * kMinimum, 3, kPiece, false, true},
    {"RandomCallsOverTheRing", 0, 5 * kMinimum / 2, kNoStop, 5 * kMinimum / 2, true, true},
};

void PrintTo(const AheadCase& c, std::ostream* out) { *out << c.name; }

class OfbAheadTest : public ::testing::TestWithParam<std::tuple<unsigned, AheadCase>> {};

TEST_P(OfbAheadTest, GivesTheSerialStreamWhereverItStartsAndStops) {
  // Named, not bound: a lambda below reads the case.
  const unsigned algorithm = std::get<0>(GetParam());
  const AheadCase& c = std::get<1>(GetParam());
  std::mt19937 random(algorithm + 7);
  const ByteVec key = RandomBytes(random, FindAlgorithm(algorithm)->maxKeyLength);
  const ByteVec iv = RandomBytes(random, kMaxBlockSize);
  const ByteVec plain = RandomBytes(random, c.total);
  const BlockCipherPair ciphers = MakeBlockCiphers(algorithm, key.data(), key.size());
  OfbStream stream(*ciphers.encryptor, iv.data());
  ByteVec data = plain;
  size_t at = 0;
  const auto processTo = [&](size_t end) {
    while (at < end) {
      const size_t call = std::min(end - at, c.randomCalls ? size_t(random() % 70000) : kPiece);
      stream.Process(data.data() + at, call, data.data() + at);
      at += call;
    }
  };
  processTo(c.leadIn);
  stream.StartAhead(c.expected);
  EXPECT_EQ(stream.Ahead(), c.threaded);
  if (c.stopAt != kNoStop) {
    processTo(c.stopAt);
    stream.StopAhead();
    EXPECT_FALSE(stream.Ahead());
  }
  processTo(c.total);
  EXPECT_EQ(data, LibraryOfb(algorithm, key, iv, plain));
}

// The helper does not depend on the cipher, only on its block size.
INSTANTIATE_TEST_SUITE_P(BothBlockSizes, OfbAheadTest,
                         ::testing::Combine(::testing::Values(unsigned(ALG_AES), unsigned(ALG_BLOWFISH)),
                                            ::testing::ValuesIn(kAheadCases)),
                         [](const ::testing::TestParamInfo<std::tuple<unsigned, AheadCase>>& info) {
                           return std::string(FindAlgorithm(std::get<0>(info.param))->cliName) + "_" +
                                  std::get<1>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(AllCiphers, OfbStreamTest, ::testing::Range(0u, kAlgorithmCount),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return std::string(FindAlgorithm(info.param)->cliName);
                         });

}  // namespace
}  // namespace qmtest
