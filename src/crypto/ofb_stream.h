#pragma once
// Output feedback over any block cipher, byte for byte the stream of the
// library's OFB mode object: the keystream E(IV), E(E(IV)), ... is consumed
// continuously, so a call may end inside a block and the next one carries on
// from there. The keystream is made in runs of many blocks, each block fed
// straight from the one before, and then XORed over the data in one pass.
// The mode object instead makes one block per round of its buffer logic,
// with a register copy and an XOR call for each: about a tenth slower for a
// fast cipher, whose chain of block encryptions is the whole cost.
//
// The keystream does not depend on the data, so for a long stream it can be
// made ahead on a helper thread (`StartAhead`) while the caller XORs: the
// chain of block encryptions, which no core can shorten, then runs beside
// the reading, XORing and writing instead of between them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <cryptopp/cryptlib.h>
#include <cryptopp/secblock.h>

namespace qm::crypto {

class OfbStream {
 public:
  // `cipher` is the forward direction and must outlive the stream.
  OfbStream(const CryptoPP::BlockCipher& cipher, const uint8_t* iv);
  ~OfbStream();
  OfbStream(const OfbStream&) = delete;
  OfbStream& operator=(const OfbStream&) = delete;

  // `out` may be `in` itself.
  void Process(const uint8_t* in, size_t length, uint8_t* out);

  // Below this many expected bytes a helper thread costs more than it saves.
  static constexpr uint64_t kAheadMinimum = 1 << 20;

  // Has a helper thread make the next `expected` bytes of keystream ahead of
  // the calls that use them; bytes needed past those are made on the calling
  // thread as before. Stays serial below kAheadMinimum, when a helper is
  // already running or when no thread can be started. While the helper runs
  // the block cipher is its own: nothing else may use it until StopAhead.
  void StartAhead(uint64_t expected);
  // Stops and joins the helper, dropping what it made beyond the calls'
  // position; the stream carries on from exactly there.
  void StopAhead();
  bool Ahead() const { return m_ahead != nullptr; }

 private:
  struct Helper;

  void MakeRun(size_t wanted);
  bool TakeAheadRun();
  void ResumeSerial();

  const CryptoPP::BlockCipher& m_cipher;
  size_t m_blockSize;
  // The feedback register (the last block made), then the run made from it.
  CryptoPP::SecByteBlock m_run;
  // The run in use: m_run, or a run the helper made, laid out alike.
  const uint8_t* m_source;
  size_t m_position;  // next unused keystream byte in m_source
  size_t m_end;       // end of the current run in m_source
  std::unique_ptr<Helper> m_ahead;
};

}  // namespace qm::crypto
