#include "crypto/algorithm.h"

#include <algorithm>
#include <cstring>

#include <cryptopp/modes.h>

#include "crypto/cipher_factory.h"
#include "crypto/ofb_stream.h"
#include "crypto/sym_key.h"

using qm::crypto::Bytes;

// The two block ciphers keyed from one key. Keying is most of what a
// Restart costs (a Blowfish key schedule alone runs 521 block encryptions)
// and an archive walk restarts for every entry under the same key, so the
// keyed ciphers are kept while the algorithm and key bytes stay the same.
struct CAlgorithm::Keyed {
  Keyed(unsigned algorithm, const uint8_t* key, size_t keyLength)
      : m_algorithm(algorithm), m_key(key, keyLength),
        m_pair(qm::crypto::MakeBlockCiphers(algorithm, key, keyLength)) {}

  bool Matches(unsigned algorithm, const uint8_t* key, size_t keyLength) const {
    return algorithm == m_algorithm && keyLength == m_key.size() && std::memcmp(key, m_key.data(), keyLength) == 0;
  }

  unsigned m_algorithm;
  Bytes m_key;
  qm::crypto::BlockCipherPair m_pair;
};

// The mode objects of one Restart over the kept block ciphers, every mode
// starting from the IV.
struct CAlgorithm::Ciphers {
  Ciphers(CryptoPP::BlockCipher& encryptor, CryptoPP::BlockCipher& decryptor, const uint8_t* iv)
      : m_encryptor(encryptor),
        m_decryptor(decryptor),
        m_blockSize(m_encryptor.BlockSize()),
        m_cbcEncryptor(m_encryptor, iv),
        m_cbcDecryptor(m_decryptor, iv),
        m_cfbEncryptor(m_encryptor, iv, static_cast<int>(m_blockSize)),
        m_cfbDecryptor(m_encryptor, iv, static_cast<int>(m_blockSize)),
        m_ofb(m_encryptor, iv),
        m_lastBlock(m_blockSize) {}

  size_t WholeBlocks(size_t length) const { return length - length % m_blockSize; }

  // Copies the final partial block into the zero-filled work buffer: the
  // cipher's padding rule for modes 1 and 2 is plain zero fill.
  const uint8_t* ZeroFilled(const uint8_t* tail, size_t tailLength) {
    std::memset(m_lastBlock.data(), 0, m_blockSize);
    std::memcpy(m_lastBlock.data(), tail, tailLength);
    return m_lastBlock.data();
  }
  void WipeLastBlock() { std::memset(m_lastBlock.data(), 0, m_blockSize); }

  void EncryptEcb(const uint8_t* data, size_t length, uint8_t* out);
  void DecryptEcb(const uint8_t* data, size_t length, uint8_t* out);
  void EncryptCbc(const uint8_t* data, size_t length, uint8_t* out);
  void DecryptCbc(const uint8_t* data, size_t length, uint8_t* out);

  CryptoPP::BlockCipher& m_encryptor;
  CryptoPP::BlockCipher& m_decryptor;
  size_t m_blockSize;
  CryptoPP::CBC_Mode_ExternalCipher::Encryption m_cbcEncryptor;
  CryptoPP::CBC_Mode_ExternalCipher::Decryption m_cbcDecryptor;
  CryptoPP::CFB_Mode_ExternalCipher::Encryption m_cfbEncryptor;
  CryptoPP::CFB_Mode_ExternalCipher::Decryption m_cfbDecryptor;
  qm::crypto::OfbStream m_ofb;
  Bytes m_lastBlock;
};

void CAlgorithm::Ciphers::EncryptEcb(const uint8_t* data, size_t length, uint8_t* out) {
  const size_t whole = WholeBlocks(length);
  if (whole)
    m_encryptor.AdvancedProcessBlocks(data, nullptr, out, whole, CryptoPP::BlockTransformation::BT_AllowParallel);
  if (whole < length) {
    m_encryptor.ProcessBlock(ZeroFilled(data + whole, length - whole), out + whole);
    WipeLastBlock();
  }
}

void CAlgorithm::Ciphers::DecryptEcb(const uint8_t* data, size_t length, uint8_t* out) {
  const size_t whole = WholeBlocks(length);
  if (whole)
    m_decryptor.AdvancedProcessBlocks(data, nullptr, out, whole, CryptoPP::BlockTransformation::BT_AllowParallel);
  std::memset(out + whole, 0, length - whole);
}

void CAlgorithm::Ciphers::EncryptCbc(const uint8_t* data, size_t length, uint8_t* out) {
  const size_t whole = WholeBlocks(length);
  if (whole) m_cbcEncryptor.ProcessData(out, data, whole);
  if (whole < length) {
    // XORing r bytes into the register equals chaining a zero-filled block,
    // and the mode object then keeps the register for the next call.
    m_cbcEncryptor.ProcessData(out + whole, ZeroFilled(data + whole, length - whole), m_blockSize);
    WipeLastBlock();
  }
}

void CAlgorithm::Ciphers::DecryptCbc(const uint8_t* data, size_t length, uint8_t* out) {
  // A trailing partial block cannot be deciphered and is dropped.
  const size_t whole = WholeBlocks(length);
  if (whole) m_cbcDecryptor.ProcessData(out, data, whole);
}

CAlgorithm::CAlgorithm() = default;
CAlgorithm::~CAlgorithm() = default;

unsigned CAlgorithm::Configure(unsigned algorithm, unsigned mode) {
  // Saturate rather than wrap, so an out-of-range id never aliases a valid one.
  m_algorithm = static_cast<uint8_t>(std::min(algorithm, 0xFFu));
  m_mode = static_cast<uint8_t>(std::min(mode, 0xFFu));
  const qm::crypto::AlgorithmInfo* info = qm::crypto::FindAlgorithm(algorithm);
  if (!info) return algorithm;
  m_maxKeyLength = info->maxKeyLength;
  m_minKeyLength = info->minKeyLength;
  m_keyLengthStep = info->keyLengthStep;
  m_blockSize = info->blockSize;
  return m_minKeyLength;
}

unsigned CAlgorithm::ConfigureFromCode(unsigned code) {
  unsigned algorithm = 0, mode = 0;
  qm::crypto::SplitAlgMode(code, algorithm, mode);
  return Configure(algorithm, mode);
}

void CAlgorithm::Restart() {
  m_ciphers.reset();
  if (!m_key || !qm::crypto::FindAlgorithm(m_algorithm)) {
    ReleaseCiphers();
    return;
  }
  const uint8_t* key = m_key->GetKey();
  const size_t keyLength = m_key->GetKeyLen();
  if (!m_keyed || !m_keyed->Matches(m_algorithm, key, keyLength)) {
    m_keyed.reset();
    m_keyed = std::make_unique<Keyed>(m_algorithm, key, keyLength);
  }
  m_ciphers = std::make_unique<Ciphers>(*m_keyed->m_pair.encryptor, *m_keyed->m_pair.decryptor, m_key->GetIV());
}

void CAlgorithm::ReleaseCiphers() {
  m_ciphers.reset();
  m_keyed.reset();
}

size_t CAlgorithm::EncryptLength(size_t length) const {
  if (!m_ciphers) return 0;
  switch (m_mode) {
    case qm::crypto::MODE_ECB:
    case qm::crypto::MODE_CBC: return m_ciphers->WholeBlocks(length + m_ciphers->m_blockSize - 1);
    case qm::crypto::MODE_OFB:
    case qm::crypto::MODE_CFB: return length;
    default: return 0;
  }
}

size_t CAlgorithm::DecryptLength(size_t length) const {
  if (!m_ciphers) return 0;
  switch (m_mode) {
    case qm::crypto::MODE_ECB:
    case qm::crypto::MODE_OFB:
    case qm::crypto::MODE_CFB: return length;
    case qm::crypto::MODE_CBC: return m_ciphers->WholeBlocks(length);
    default: return 0;
  }
}

void CAlgorithm::EncryptTo(const uint8_t* data, size_t length, uint8_t* out) {
  if (!m_ciphers || length == 0) return;
  switch (m_mode) {
    case qm::crypto::MODE_ECB: m_ciphers->EncryptEcb(data, length, out); break;
    case qm::crypto::MODE_CBC: m_ciphers->EncryptCbc(data, length, out); break;
    case qm::crypto::MODE_OFB: m_ciphers->m_ofb.Process(data, length, out); break;
    case qm::crypto::MODE_CFB: m_ciphers->m_cfbEncryptor.ProcessData(out, data, length); break;
    default: break;
  }
}

void CAlgorithm::DecryptTo(const uint8_t* data, size_t length, uint8_t* out) {
  if (!m_ciphers || length == 0) return;
  switch (m_mode) {
    case qm::crypto::MODE_ECB: m_ciphers->DecryptEcb(data, length, out); break;
    case qm::crypto::MODE_CBC: m_ciphers->DecryptCbc(data, length, out); break;
    // OFB is its own inverse, and one keystream serves both directions.
    case qm::crypto::MODE_OFB: m_ciphers->m_ofb.Process(data, length, out); break;
    case qm::crypto::MODE_CFB: m_ciphers->m_cfbDecryptor.ProcessData(out, data, length); break;
    default: break;
  }
}

void CAlgorithm::StartKeystreamAhead(uint64_t expected) {
  if (m_ciphers && m_mode == qm::crypto::MODE_OFB) m_ciphers->m_ofb.StartAhead(expected);
}

void CAlgorithm::StopKeystreamAhead() {
  if (m_ciphers) m_ciphers->m_ofb.StopAhead();
}

bool CAlgorithm::KeystreamAheadRunning() const { return m_ciphers && m_ciphers->m_ofb.Ahead(); }

Bytes CAlgorithm::Encrypt(const uint8_t* data, size_t length) {
  Bytes out(EncryptLength(length));
  EncryptTo(data, length, out.data());
  return out;
}

Bytes CAlgorithm::Decrypt(const uint8_t* data, size_t length) {
  Bytes out(DecryptLength(length));
  DecryptTo(data, length, out.data());
  return out;
}
