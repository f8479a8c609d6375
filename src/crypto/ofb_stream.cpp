#include "crypto/ofb_stream.h"

#include <algorithm>
#include <cstring>

#include <cryptopp/misc.h>

namespace qm::crypto {

namespace {

// Small enough to stay in the first-level cache while it is XORed, a
// multiple of every catalogue block size.
constexpr size_t kRunBytes = 4096;

}  // namespace

OfbStream::OfbStream(const CryptoPP::BlockCipher& cipher, const uint8_t* iv)
    : m_cipher(cipher), m_blockSize(cipher.BlockSize()), m_run(m_blockSize + kRunBytes),
      m_position(m_blockSize), m_end(m_blockSize) {
  std::memcpy(m_run.data(), iv, m_blockSize);
}

// Makes only the blocks `wanted` bytes need (up to a full run): a short
// message then costs what the mode object's one-block buffer costs, which
// matters for the slow ciphers.
void OfbStream::MakeRun(size_t wanted) {
  const size_t bytes = std::min(kRunBytes, (wanted + m_blockSize - 1) / m_blockSize * m_blockSize);
  uint8_t* block = m_run.data();
  for (const uint8_t* last = block + bytes; block != last; block += m_blockSize)
    m_cipher.ProcessAndXorBlock(block, nullptr, block + m_blockSize);
  std::memcpy(m_run.data(), block, m_blockSize);
  m_position = m_blockSize;
  m_end = m_blockSize + bytes;
}

void OfbStream::Process(const uint8_t* in, size_t length, uint8_t* out) {
  while (length > 0) {
    if (m_position == m_end) MakeRun(length);
    const size_t take = std::min(length, m_end - m_position);
    CryptoPP::xorbuf(out, in, m_run.data() + m_position, take);
    m_position += take;
    in += take;
    out += take;
    length -= take;
  }
}

}  // namespace qm::crypto
