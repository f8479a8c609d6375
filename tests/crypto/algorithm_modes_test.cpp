// Modes 2-4 of every cipher against the definitions, composed here from the
// engine's single-block (mode 1) encryption: CBC with a zero-filled final
// block, OFB keystream E(IV), E(E(IV)), ..., CFB with full-block feedback.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "crypto/vector_support.h"

namespace qmtest {
namespace {

using namespace qm::crypto;
using BlockFunction = std::function<ByteVec(const ByteVec&)>;

// Deterministic bytes: byte i is seed + 29 * i, truncated to eight bits. For example, seed 3 gives
// 3, 32, 61, 90 and so on. The seeds 3, 200 and 77 used below give the key, the IV and the
// plaintext different first bytes.
ByteVec Pattern(size_t length, uint8_t seed) {
  ByteVec bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 29);
  return bytes;
}

// The result is only as long as the shorter input. XOR with a short final plaintext slice
// therefore yields a short piece, and the OFB and CFB references emit exactly as many bytes as the
// plaintext.
ByteVec Xor(const ByteVec& a, const ByteVec& b) {
  ByteVec out(std::min(a.size(), b.size()));
  for (size_t i = 0; i < out.size(); ++i) out[i] = a[i] ^ b[i];
  return out;
}

// The end is clamped to the data's size, so the last slice may be shorter than length. Callers
// keep offset below size by looping only while offset < plain.size().
ByteVec Slice(const ByteVec& data, size_t offset, size_t length) {
  const size_t end = std::min(data.size(), offset + length);
  return ByteVec(data.begin() + offset, data.begin() + end);
}

// Each block is XORed with the previous ciphertext block (the IV first) and then enciphered. The
// final partial block is zero-filled first, so the output is a whole number of blocks: three
// blocks plus 5 bytes gives four blocks.
ByteVec ReferenceCbc(const BlockFunction& encipher, const ByteVec& iv, const ByteVec& plain, size_t block) {
  ByteVec out, chain = iv;
  for (size_t offset = 0; offset < plain.size(); offset += block) {
    ByteVec input = Slice(plain, offset, block);
    // This zero fill is why CBC output is longer than the plaintext, and the decryption test
    // expects these zeros back.
    input.resize(block, 0);
    chain = encipher(Xor(input, chain));
    out.insert(out.end(), chain.begin(), chain.end());
  }
  return out;
}

// The keystream register is re-enciphered once per block whatever the data holds. A short final
// slice uses only as many keystream bytes as it has, so the output matches the plaintext's length.
ByteVec ReferenceOfb(const BlockFunction& encipher, const ByteVec& iv, const ByteVec& plain, size_t block) {
  ByteVec out, stream = iv;
  for (size_t offset = 0; offset < plain.size(); offset += block) {
    stream = encipher(stream);
    const ByteVec part = Xor(Slice(plain, offset, block), stream);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// The block just produced is the next cipher input. A short final block leaves short feedback, but
// the loop ends there, so it is never enciphered.
ByteVec ReferenceCfb(const BlockFunction& encipher, const ByteVec& iv, const ByteVec& plain, size_t block) {
  ByteVec out, feedback = iv;
  for (size_t offset = 0; offset < plain.size(); offset += block) {
    feedback = Xor(Slice(plain, offset, block), encipher(feedback));
    out.insert(out.end(), feedback.begin(), feedback.end());
  }
  return out;
}

class ModeDefinitionTest : public ::testing::TestWithParam<unsigned> {
 protected:
  // The key takes the cipher's longest length and the IV one block. m_ecb is keyed with the same
  // m_key as the engines under test; it serves both as the references' encipher step and as the
  // engine the ECB test checks.
  void SetUp() override {
    const AlgorithmInfo* info = FindAlgorithm(GetParam());
    m_block = info->blockSize;
    m_key = Pattern(info->maxKeyLength, 3);
    m_iv = Pattern(m_block, 200);
    // Three whole blocks and a partial one.
    m_plain = Pattern(3 * m_block + 5, 77);
    m_ecb = std::make_unique<KeyedEngine>(GetParam(), MODE_ECB, m_key);
  }
  ByteVec Reference(unsigned mode) {
    // Capturing this makes every reference encipher with m_ecb.
    const BlockFunction encipher = [this](const ByteVec& block) { return m_ecb->Encrypt(block); };
    switch (mode) {
      case MODE_CBC: return ReferenceCbc(encipher, m_iv, m_plain, m_block);
      case MODE_OFB: return ReferenceOfb(encipher, m_iv, m_plain, m_block);
      // Any mode other than CBC and OFB falls to CFB; the tests pass only these three modes.
      default: return ReferenceCfb(encipher, m_iv, m_plain, m_block);
    }
  }
  // CBC may only be cut at block boundaries; the feedback modes anywhere.
  std::vector<size_t> Pieces(unsigned mode) const {
    // These are the piece sizes handed to the InPieces calls. With a 16-byte block, CBC gets 16
    // and 32, while the feedback modes get 1, 16, 15 and 2, most of which end inside a block.
    if (mode == MODE_CBC) return {m_block, 2 * m_block};
    return {1, m_block, m_block - 1, 2};
  }

  size_t m_block = 0;
  ByteVec m_key, m_iv, m_plain;
  std::unique_ptr<KeyedEngine> m_ecb;
};

TEST_P(ModeDefinitionTest, EncryptionFollowsTheModeDefinition) {
  // The expected bytes are built from the IV, so the piecewise run is compared only after Restart
  // on the same engine that did the single call.
  for (unsigned mode : {MODE_CBC, MODE_OFB, MODE_CFB}) {
    SCOPED_TRACE(mode);
    const ByteVec expected = Reference(mode);
    KeyedEngine engine(GetParam(), mode, m_key, m_iv);
    EXPECT_EQ(engine.Encrypt(m_plain), expected);
    engine->Restart();
    EXPECT_EQ(engine.EncryptInPieces(m_plain, Pieces(mode)), expected);
  }
}

TEST_P(ModeDefinitionTest, DecryptionInvertsEncryptionInOneOrManyCalls) {
  for (unsigned mode : {MODE_CBC, MODE_OFB, MODE_CFB}) {
    SCOPED_TRACE(mode);
    // Decryption is fed the reference ciphertext, not the engine's own output, so it is checked
    // against the definition directly.
    const ByteVec cipher = Reference(mode);
    // For OFB and CFB the ciphertext has the plaintext's length and the resize changes nothing.
    // For CBC with 16-byte blocks, 53 bytes become 64, appending 11 zeros.
    ByteVec expected = m_plain;
    expected.resize(cipher.size(), 0);  // CBC keeps its zero fill
    KeyedEngine engine(GetParam(), mode, m_key, m_iv);
    EXPECT_EQ(engine.Decrypt(cipher), expected);
    engine->Restart();
    EXPECT_EQ(engine.DecryptInPieces(cipher, Pieces(mode)), expected);
  }
}

TEST_P(ModeDefinitionTest, EcbEnciphersEachBlockAndZeroFillsTheLast) {
  ByteVec expected;
  // The expected result is built block by block from single-block calls, with the last block
  // zero-filled. It is then compared with one whole-message call on the same engine.
  for (size_t offset = 0; offset < m_plain.size(); offset += m_block) {
    ByteVec block = Slice(m_plain, offset, m_block);
    block.resize(m_block, 0);
    const ByteVec enciphered = m_ecb->Encrypt(block);
    expected.insert(expected.end(), enciphered.begin(), enciphered.end());
  }
  EXPECT_EQ(m_ecb->Encrypt(m_plain), expected);
  ByteVec plain = m_plain;
  // Decryption returns the zero fill too, so the plaintext is extended with zeros to the
  // ciphertext's length.
  plain.resize(expected.size(), 0);
  EXPECT_EQ(m_ecb->Decrypt(expected), plain);
}

// There is one instantiation per cipher index from 0 to kAlgorithmCount - 1. Each is named by the
// cipher's cliName, so a failure shows which cipher broke.
INSTANTIATE_TEST_SUITE_P(AllCiphers, ModeDefinitionTest, ::testing::Range(0u, kAlgorithmCount),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return std::string(FindAlgorithm(info.param)->cliName);
                         });

}  // namespace
}  // namespace qmtest
