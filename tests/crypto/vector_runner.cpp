// Runs every known-answer file under tests/data through the engine, and
// checks the calling contract on each vector: lengths, both directions, the
// caller-buffer forms, split calls and Restart.
#include <gtest/gtest.h>

#include "crypto/vector_support.h"

namespace qmtest {
namespace {

using qm::crypto::FindAlgorithm;

// Modes 1 and 2 produce whole blocks; decryption keeps the zero fill.
ByteVec ExpectedPlain(const CipherVector& vector) {
  ByteVec plain = vector.in;
  // In ECB and CBC the plaintext is expected with zero fill up to the ciphertext length. For
  // example, 20 input bytes with 32 output bytes decrypt to those 20 bytes and then 12 zeros.
  if (vector.mode == qm::crypto::MODE_ECB || vector.mode == qm::crypto::MODE_CBC) plain.resize(vector.out.size(), 0);
  return plain;
}

// Where a stream may be cut without changing the result: anywhere in the
// feedback modes, only at block boundaries in ECB and CBC.
std::vector<size_t> SplitPoints(unsigned mode, size_t blockSize) {
  // For a 16-byte block the feedback modes are fed 1, 18 and 3 bytes, then the rest. ECB and CBC
  // get two whole blocks, then the rest.
  if (mode == qm::crypto::MODE_OFB || mode == qm::crypto::MODE_CFB) return {1, blockSize + 2, 3};
  return {blockSize, blockSize};
}

std::string Where(unsigned algorithm, const CipherVector& vector) {
  // The result has the form path:line, naming the first line of the record for SCOPED_TRACE.
  return VectorFilePath(algorithm) + ":" + std::to_string(vector.line);
}

class VectorFileTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    m_vectors = LoadVectorFile(VectorFilePath(GetParam()));
    // An empty or unreadable file fails every test for that cipher instead of letting the loops
    // pass with nothing to check.
    ASSERT_FALSE(m_vectors.empty());
  }
  std::vector<CipherVector> m_vectors;
};

TEST_P(VectorFileTest, OneCallMatchesInBothDirections) {
  for (const CipherVector& vector : m_vectors) {
    SCOPED_TRACE(Where(GetParam(), vector));
    KeyedEngine engine(GetParam(), vector.mode, vector.key, vector.iv);
    // EncryptLength must predict the ciphertext size before any data is processed.
    EXPECT_EQ(engine->EncryptLength(vector.in.size()), vector.out.size());
    EXPECT_EQ(ToHex(engine.Encrypt(vector.in).data(), vector.out.size()), ToHex(vector.out.data(), vector.out.size()));
    // Restart returns the engine to the IV, so decryption starts from the same state that
    // encryption did.
    engine->Restart();
    const ByteVec plain = ExpectedPlain(vector);
    EXPECT_EQ(engine->DecryptLength(vector.out.size()), plain.size());
    EXPECT_EQ(engine.Decrypt(vector.out), plain);
  }
}

TEST_P(VectorFileTest, CallerBufferFormsMatch) {
  for (const CipherVector& vector : m_vectors) {
    SCOPED_TRACE(Where(GetParam(), vector));
    KeyedEngine engine(GetParam(), vector.mode, vector.key, vector.iv);
    // The buffer has one guard byte of 0xA5 past the expected output. EncryptTo must fill exactly
    // the output length and leave that byte unchanged.
    ByteVec cipher(vector.out.size() + 1, 0xA5);  // one guard byte past the end
    engine->EncryptTo(vector.in.data(), vector.in.size(), cipher.data());
    EXPECT_EQ(ByteVec(cipher.begin(), cipher.end() - 1), vector.out);
    EXPECT_EQ(cipher.back(), 0xA5);
    engine->Restart();
    const ByteVec expected = ExpectedPlain(vector);
    ByteVec plain(expected.size() + 1, 0xA5);
    engine->DecryptTo(vector.out.data(), vector.out.size(), plain.data());
    EXPECT_EQ(ByteVec(plain.begin(), plain.end() - 1), expected);
    EXPECT_EQ(plain.back(), 0xA5);
  }
}

TEST_P(VectorFileTest, SplitCallsEqualOneCall) {
  // Split points depend on the block size, which is taken from the algorithm table rather than
  // from the vector.
  const size_t blockSize = FindAlgorithm(GetParam())->blockSize;
  for (const CipherVector& vector : m_vectors) {
    SCOPED_TRACE(Where(GetParam(), vector));
    KeyedEngine engine(GetParam(), vector.mode, vector.key, vector.iv);
    const std::vector<size_t> pieces = SplitPoints(vector.mode, blockSize);
    EXPECT_EQ(engine.EncryptInPieces(vector.in, pieces), vector.out);
    engine->Restart();
    EXPECT_EQ(engine.DecryptInPieces(vector.out, pieces), ExpectedPlain(vector));
  }
}

TEST_P(VectorFileTest, RestartStartsAgainFromTheIv) {
  for (const CipherVector& vector : m_vectors) {
    SCOPED_TRACE(Where(GetParam(), vector));
    KeyedEngine engine(GetParam(), vector.mode, vector.key, vector.iv);
    // The first encryption moves the engine's state on. After Restart the second run must match
    // the known answer again.
    engine.Encrypt(vector.in);
    engine->Restart();
    EXPECT_EQ(engine.Encrypt(vector.in), vector.out);
  }
}

// One instance runs per algorithm index from 0 below kAlgorithmCount. Each is named by its
// cliName, which also names its .vec file.
INSTANTIATE_TEST_SUITE_P(AllCiphers, VectorFileTest, ::testing::Range(0u, qm::crypto::kAlgorithmCount),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return std::string(FindAlgorithm(info.param)->cliName);
                         });

}  // namespace
}  // namespace qmtest
