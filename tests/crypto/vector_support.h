#pragma once
// Test support for the cipher engine: hex helpers, the reader of the
// known-answer files under tests/data, and an engine wired to its own key.
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/algorithm.h"
#include "crypto/sym_key.h"

namespace qmtest {

using ByteVec = std::vector<uint8_t>;

ByteVec FromHex(const std::string& hex);
std::string ToHex(const uint8_t* data, size_t length);
ByteVec ToVec(const qm::crypto::Bytes& bytes);
ByteVec ToVec(const std::string& text);
ByteVec Concat(const ByteVec& a, const ByteVec& b);

// One record of a .vec file: Mode (1-4, ECB when absent), Key, IV, In, Out.
struct CipherVector {
  unsigned mode = qm::crypto::MODE_ECB;
  ByteVec key, iv, in, out;
  int line = 0;  // where the record starts, for failure messages
};

// Reads `path`; a malformed record fails the calling test and is skipped.
std::vector<CipherVector> LoadVectorFile(const std::string& path);
std::string VectorFilePath(unsigned algorithm);

// A CAlgorithm keyed and restarted through its own CSymKey, the way a
// processing object wires the two together.
class KeyedEngine {
 public:
  KeyedEngine(unsigned algorithm, unsigned mode, const ByteVec& key, const ByteVec& iv = {});
  KeyedEngine(const KeyedEngine&) = delete;
  KeyedEngine& operator=(const KeyedEngine&) = delete;

  CAlgorithm* operator->() { return &m_engine; }
  CAlgorithm& Engine() { return m_engine; }

  ByteVec Encrypt(const ByteVec& data) { return ToVec(m_engine.Encrypt(data.data(), data.size())); }
  ByteVec Decrypt(const ByteVec& data) { return ToVec(m_engine.Decrypt(data.data(), data.size())); }
  // Processes `data` in consecutive calls of the given sizes (the rest last).
  ByteVec EncryptInPieces(const ByteVec& data, const std::vector<size_t>& pieces);
  ByteVec DecryptInPieces(const ByteVec& data, const std::vector<size_t>& pieces);

 private:
  CAlgorithm m_engine;
  CSymKey m_key;
};

}  // namespace qmtest
