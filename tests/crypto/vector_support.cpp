/*
 * Reads the known-answer files and wires a CAlgorithm to its own CSymKey for the vector tests.
 * LoadVectorFile goes through a file line by line: it skips '#' lines, fills the current
 * CipherVector from each "Name = value" line through SetField, and closes a record at a blank line
 * or at the end of the file. A bad line fails the calling test through EXPECT, but reading carries
 * on. KeyedEngine configures the engine, links key and engine both ways, installs the key and
 * restarts. The piece helpers then pass consecutive slices through Encrypt or Decrypt.
 */
#include "crypto/vector_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

namespace qmtest {
namespace {

const std::map<std::string, unsigned> kModeNames = {
    {"ECB", qm::crypto::MODE_ECB}, {"CBC", qm::crypto::MODE_CBC},
    {"OFB", qm::crypto::MODE_OFB}, {"CFB", qm::crypto::MODE_CFB}};

std::string Trim(const std::string& text) {
  // Trim strips spaces, tabs and carriage returns from both ends, so files with CRLF line ends
  // read the same. A line of only such characters becomes empty.
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Returns false (after reporting) for an unknown field or value.
bool SetField(CipherVector& vector, const std::string& name, const std::string& value) {
  if (name == "Mode") {
    const auto mode = kModeNames.find(value);
    // Mode names must match exactly. An unknown name returns false and leaves the mode unchanged.
    if (mode == kModeNames.end()) return false;
    vector.mode = mode->second;
  } else if (name == "Key") {
    vector.key = FromHex(value);
  } else if (name == "IV") {
    vector.iv = FromHex(value);
  } else if (name == "In") {
    vector.in = FromHex(value);
  } else if (name == "Out") {
    vector.out = FromHex(value);
  } else {
    return false;
  }
  return true;
}

ByteVec InPieces(const ByteVec& data, const std::vector<size_t>& pieces,
                 const std::function<ByteVec(const ByteVec&)>& process) {
  ByteVec result;
  size_t offset = 0;
  auto take = [&](size_t count) {
    const ByteVec part(data.begin() + offset, data.begin() + offset + count);
    const ByteVec processed = process(part);
    result.insert(result.end(), processed.begin(), processed.end());
    offset += count;
  };
  // Each piece is capped at what remains, so short data leads to empty calls. For example, 10
  // bytes with pieces {16, 16} give calls of 10, 0 and 0 bytes.
  for (size_t piece : pieces) take(std::min(piece, data.size() - offset));
  // The last call passes whatever remains, which may be nothing.
  take(data.size() - offset);
  return result;
}

}  // namespace

ByteVec FromHex(const std::string& hex) {
  ByteVec bytes;
  EXPECT_EQ(hex.size() % 2, 0u) << "odd hex length: " << hex;
  // An odd length is reported above, and the loop stops before the lone last digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    unsigned value = 0;
    // %2x reads up to two hex digits and accepts either case. If the scan fails, a zero byte is
    // still appended.
    EXPECT_EQ(std::sscanf(hex.c_str() + i, "%2x", &value), 1) << "bad hex: " << hex;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

std::string ToHex(const uint8_t* data, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    // Writes uppercase digits. Comparisons are made between two ToHex results, so the case is the
    // same on both sides.
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  return hex;
}

ByteVec ToVec(const qm::crypto::Bytes& bytes) { return ByteVec(bytes.begin(), bytes.end()); }
ByteVec ToVec(const std::string& text) { return ByteVec(text.begin(), text.end()); }

ByteVec Concat(const ByteVec& a, const ByteVec& b) {
  ByteVec joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

std::vector<CipherVector> LoadVectorFile(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file.is_open()) << "cannot open " << path;
  std::vector<CipherVector> vectors;
  CipherVector current;
  bool open = false;
  std::string raw;
  for (int lineNumber = 1; std::getline(file, raw); ++lineNumber) {
    const std::string line = Trim(raw);
    // A comment line neither opens nor closes a record, so comments may sit inside one.
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      // A blank line stores the record only if a field line was seen, so runs of blank lines add
      // no empty records.
      if (open) vectors.push_back(current);
      current = CipherVector{};
      open = false;
      continue;
    }
    const size_t equals = line.find('=');
    const bool valid = equals != std::string::npos &&
                       SetField(current, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    EXPECT_TRUE(valid) << path << ":" << lineNumber << ": cannot read '" << line << "'";
    // The record keeps the number of its first field line.
    if (!open) current.line = lineNumber;
    open = true;
  }
  // A last record with no blank line after it is still kept.
  if (open) vectors.push_back(current);
  return vectors;
}

std::string VectorFilePath(unsigned algorithm) {
  return std::string(QM_TEST_DATA_DIR) + "/" + qm::crypto::FindAlgorithm(algorithm)->cliName + ".vec";
}

KeyedEngine::KeyedEngine(unsigned algorithm, unsigned mode, const ByteVec& key, const ByteVec& iv) {
  // The key id is all zero. The IV field is zeroed, then takes at most kIvSize bytes of the given
  // IV: a shorter IV is padded with zeros and a longer one is cut.
  uint8_t keyId[CSymKey::kKeyIdSize] = {};
  uint8_t ivField[CSymKey::kIvSize] = {};
  std::copy_n(iv.begin(), std::min<size_t>(iv.size(), sizeof ivField), ivField);
  m_engine.Configure(algorithm, mode);
  m_key.SetAlgorithm(&m_engine);
  // Engine and key point at each other, as the key is set up through the engine.
  m_engine.SetKey(&m_key);
  // The key length is the vector's key size. Passing a non-null IV field means the IV is not taken
  // from the bytes after the key.
  m_key.SetKeyInfo(keyId, key.data(), ivField, static_cast<int>(key.size()));
  // Restarting after keying makes the first call start from the IV.
  m_engine.Restart();
}

ByteVec KeyedEngine::EncryptInPieces(const ByteVec& data, const std::vector<size_t>& pieces) {
  return InPieces(data, pieces, [this](const ByteVec& part) { return Encrypt(part); });
}

ByteVec KeyedEngine::DecryptInPieces(const ByteVec& data, const std::vector<size_t>& pieces) {
  return InPieces(data, pieces, [this](const ByteVec& part) { return Decrypt(part); });
}

}  // namespace qmtest
