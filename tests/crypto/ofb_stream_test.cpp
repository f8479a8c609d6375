// The engine's own OFB keystream against the library's OFB mode object, for
// every cipher, over messages cut into calls of random sizes: calls that end
// inside a block, empty calls, and calls that cross the engine's keystream
// runs.
#include <gtest/gtest.h>

#include <cryptopp/modes.h>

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

INSTANTIATE_TEST_SUITE_P(AllCiphers, OfbStreamTest, ::testing::Range(0u, kAlgorithmCount),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return std::string(FindAlgorithm(info.param)->cliName);
                         });

}  // namespace
}  // namespace qmtest
