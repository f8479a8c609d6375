#include "crypto/ofb_stream.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <cryptopp/misc.h>

namespace qm::crypto {

namespace {

// Small enough to stay in the first-level cache while it is XORed, a
// multiple of every catalogue block size.
constexpr size_t kRunBytes = 4096;

// The helper's runs: long, so that the hand-overs stay few, and a multiple
// of every catalogue block size. Eight of them keep two mebibytes of
// keystream ahead, enough to ride out a stall in reading or writing.
constexpr size_t kAheadRunBytes = 256 * 1024;
constexpr unsigned kAheadRuns = 8;

}  // namespace

// The thread that makes the keystream ahead, and the ring of runs it fills.
// Each run is laid out as the stream's own: the register it was made from,
// then its keystream, so the stream reads it in place and can take its
// state back from it at any position.
struct OfbStream::Helper {
  Helper(const CryptoPP::BlockCipher& cipher, size_t blockSize, const uint8_t* feedback, uint64_t expected)
      : m_cipher(cipher), m_blockSize(blockSize), m_feedback(feedback, blockSize) {
    const uint64_t bytes = (expected + blockSize - 1) / blockSize * blockSize;
    m_count = (bytes + kAheadRunBytes - 1) / kAheadRunBytes;
    m_lastBytes = size_t(bytes - (m_count - 1) * kAheadRunBytes);
    m_thread = std::thread([this] { MakeRuns(); });
  }

  ~Helper() { Join(); }

  void Join() {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

  // The next run and its end, giving back the one taken before when asked;
  // null once the helper has made all it will.
  const uint8_t* Next(bool releasePrevious, size_t* end) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_taken >= m_count) return nullptr;
    if (releasePrevious) m_released = m_taken;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_made > m_taken || m_taken >= m_count; });
    if (m_taken >= m_count) return nullptr;
    const unsigned slot = unsigned(m_taken++ % kAheadRuns);
    *end = m_ends[slot];
    return m_runs[slot].data();
  }

  void MakeRuns() {
    for (uint64_t index = 0;; ++index) {
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_stop || index >= m_count || index - m_released < kAheadRuns; });
        if (m_stop || index >= m_count) return;
      }
      const unsigned slot = unsigned(index % kAheadRuns);
      CryptoPP::SecByteBlock& run = m_runs[slot];
      const size_t bytes = index + 1 == m_count ? m_lastBytes : kAheadRunBytes;
      try {
        // Taken only when first needed, so a stream of a few mebibytes
        // touches no more than it uses.
        if (run.empty()) run.New(m_blockSize + kAheadRunBytes);
      } catch (const std::bad_alloc&) {
        // The calls make the rest themselves.
        std::lock_guard<std::mutex> lock(m_lock);
        m_count = index;
        m_changed.notify_all();
        return;
      }
      uint8_t* block = run.data();
      std::memcpy(block, m_feedback.data(), m_blockSize);
      for (const uint8_t* last = block + bytes; block != last; block += m_blockSize)
        m_cipher.ProcessAndXorBlock(block, nullptr, block + m_blockSize);
      std::memcpy(m_feedback.data(), block, m_blockSize);
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ends[slot] = m_blockSize + bytes;
        m_made = index + 1;
      }
      m_changed.notify_all();
    }
  }

  const CryptoPP::BlockCipher& m_cipher;
  size_t m_blockSize;
  CryptoPP::SecByteBlock m_feedback;  // the helper's own register
  std::array<CryptoPP::SecByteBlock, kAheadRuns> m_runs;
  std::array<size_t, kAheadRuns> m_ends{};
  uint64_t m_count = 0;  // runs to make
  size_t m_lastBytes = 0;
  std::mutex m_lock;
  std::condition_variable m_changed;
  uint64_t m_made = 0;
  uint64_t m_taken = 0;
  uint64_t m_released = 0;  // runs whose room the helper may fill again
  bool m_stop = false;
  std::thread m_thread;
};

OfbStream::OfbStream(const CryptoPP::BlockCipher& cipher, const uint8_t* iv)
    : m_cipher(cipher), m_blockSize(cipher.BlockSize()), m_run(m_blockSize + kRunBytes),
      m_source(m_run.data()), m_position(m_blockSize), m_end(m_blockSize) {
  std::memcpy(m_run.data(), iv, m_blockSize);
}

OfbStream::~OfbStream() = default;

// Makes only the blocks `wanted` bytes need (up to a full run): a short
// message then costs what the mode object's one-block buffer costs, which
// matters for the slow ciphers.
void OfbStream::MakeRun(size_t wanted) {
  const size_t bytes = std::min(kRunBytes, (wanted + m_blockSize - 1) / m_blockSize * m_blockSize);
  uint8_t* block = m_run.data();
  for (const uint8_t* last = block + bytes; block != last; block += m_blockSize)
    m_cipher.ProcessAndXorBlock(block, nullptr, block + m_blockSize);
  std::memcpy(m_run.data(), block, m_blockSize);
  m_source = m_run.data();
  m_position = m_blockSize;
  m_end = m_blockSize + bytes;
}

bool OfbStream::TakeAheadRun() {
  size_t end = 0;
  const uint8_t* run = m_ahead->Next(m_source != m_run.data(), &end);
  if (!run) {
    ResumeSerial();
    return false;
  }
  m_source = run;
  m_position = m_blockSize;
  m_end = end;
  return true;
}

// The register the serial runs go on from is the block before the position,
// or the block the position is inside, whose rest is then still to be used.
void OfbStream::ResumeSerial() {
  m_ahead->Join();
  if (m_source != m_run.data()) {
    const size_t into = (m_position - m_blockSize) % m_blockSize;
    const uint8_t* block = m_source + m_position - (into ? into : m_blockSize);
    std::memcpy(m_run.data(), block, m_blockSize);
    if (into) std::memcpy(m_run.data() + m_blockSize, block, m_blockSize);
    m_source = m_run.data();
    m_position = m_blockSize + into;
    m_end = into ? 2 * m_blockSize : m_blockSize;
  }
  m_ahead.reset();
}

void OfbStream::StartAhead(uint64_t expected) {
  const size_t left = m_end - m_position;
  if (m_ahead || expected < kAheadMinimum || expected <= left) return;
  // The helper goes on from the register, behind what is left of this run.
  try {
    m_ahead = std::make_unique<Helper>(m_cipher, m_blockSize, m_run.data(), expected - left);
  } catch (const std::system_error&) {
    m_ahead.reset();
  } catch (const std::bad_alloc&) {
    m_ahead.reset();
  }
}

void OfbStream::StopAhead() {
  if (m_ahead) ResumeSerial();
}

void OfbStream::Process(const uint8_t* in, size_t length, uint8_t* out) {
  while (length > 0) {
    if (m_position == m_end && !(m_ahead && TakeAheadRun())) MakeRun(length);
    const size_t take = std::min(length, m_end - m_position);
    CryptoPP::xorbuf(out, in, m_source + m_position, take);
    m_position += take;
    in += take;
    out += take;
    length -= take;
  }
}

}  // namespace qm::crypto
