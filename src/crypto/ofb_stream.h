#pragma once
// Output feedback over any block cipher, byte for byte the stream of the
// library's OFB mode object: the keystream E(IV), E(E(IV)), ... is consumed
// continuously, so a call may end inside a block and the next one carries on
// from there. The keystream is made in runs of many blocks, each block fed
// straight from the one before, and then XORed over the data in one pass.
// The mode object instead makes one block per round of its buffer logic,
// with a register copy and an XOR call for each: about a tenth slower for a
// fast cipher, whose chain of block encryptions is the whole cost.
#include <cstddef>
#include <cstdint>

#include <cryptopp/cryptlib.h>
#include <cryptopp/secblock.h>

namespace qm::crypto {

class OfbStream {
 public:
  // `cipher` is the forward direction and must outlive the stream.
  OfbStream(const CryptoPP::BlockCipher& cipher, const uint8_t* iv);

  // `out` may be `in` itself.
  void Process(const uint8_t* in, size_t length, uint8_t* out);

 private:
  void MakeRun(size_t wanted);

  const CryptoPP::BlockCipher& m_cipher;
  size_t m_blockSize;
  // The feedback register (the last block made), then the run made from it.
  CryptoPP::SecByteBlock m_run;
  size_t m_position;  // next unused keystream byte in m_run
  size_t m_end;       // end of the current run in m_run
};

}  // namespace qm::crypto
