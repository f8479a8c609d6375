/*
 * Builds the inputs for the format tests. KeyedEngine ties a key and a cipher together and derives
 * the key from a fixed password. Values fills a header with fixed, recognisable field values.
 * Entry encodes such a header, adds the data and appends an Adler-32 checksum of both. RandomBytes
 * gives data that is the same on every run for a given seed.
 */
#include "format_fixture.h"

#include <zlib.h>

#include <cstring>
#include <random>

#include "engine/format/entry_header.h"

namespace formattest {

using qm::engine::EntryHeader;

// The key and the cipher are linked to each other first; only then does the code configure the
// cipher and the password derive the key.
KeyedEngine::KeyedEngine(uint8_t code) {
  m_key.Reset();
  m_key.SetAlgorithm(&m_cipher);
  m_cipher.SetKey(&m_key);
  m_cipher.ConfigureFromCode(code);
  m_key.GenerateKeyFromPassword("correct horse", 1);
}

EntryHeader Values(KeyedEngine& keyed, const std::string& name, bool keyBased, uint32_t dataSize) {
  EntryHeader header;
  header.flags = uint8_t(qm::engine::kFlagCompress | (keyBased ? qm::engine::kFlagKeyBased : 0));
  header.algMode = 3;
  std::memcpy(header.salt, keyed.Key().GetSalt(), sizeof header.salt);
  std::memcpy(header.keyCheck, keyed.Key().GetKeyCheck(), sizeof header.keyCheck);
  for (size_t i = 0; i < sizeof header.keyId; ++i) header.keyId[i] = uint8_t(0xA0 + i);
  // Derived from the data size so a parse can be checked against it: 1000 bytes gives 3001.
  header.sourceSize = dataSize * 3 + 1;
  header.creation = {0x11223344, 0x01D00000};
  header.lastWrite = {0x55667788, 0x01D11111};
  header.name = name;
  return header;
}

// The header is encoded twice because totalLength must hold its own size plus the data, excluding
// the checksum. The second encoding carries that length. The checksum is Adler-32 seeded with 1
// over header and data, appended with PutU32.
std::string Entry(KeyedEngine& keyed, const std::string& name, const std::string& data, bool keyBased) {
  EntryHeader values = Values(keyed, name, keyBased, uint32_t(data.size()));
  const size_t headerSize = qm::engine::EncodeEntryHeader(keyed.Cipher(), values).size();
  values.totalLength = uint32_t(headerSize + data.size());
  const std::vector<uint8_t> header = qm::engine::EncodeEntryHeader(keyed.Cipher(), values);
  std::string entry(header.begin(), header.end());
  entry += data;
  const uint32_t sum = uint32_t(adler32_z(1, reinterpret_cast<const Bytef*>(entry.data()), entry.size()));
  uint8_t bytes[qm::engine::kChecksumSize];
  qm::engine::PutU32(bytes, sum);
  entry.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  return entry;
}

// A seeded mt19937, keeping the low byte of each draw, so each seed always yields the same bytes.
std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(generator());
  return bytes;
}

}  // namespace formattest
