// Throughput of the cipher on 64 KiB chunks (the file code's piece
// size) next to the same Crypto++ mode objects driven directly, for every
// cipher in modes 2-4. Names: cipher/mode/operation/{engine,raw}; the
// operations returning a new buffer are compared with a raw call that also
// fills a freshly allocated result, the caller-buffer forms with a raw call
// into a reused buffer.
#include <benchmark/benchmark.h>

#include <cryptopp/modes.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/algorithm.h"
#include "crypto/cipher_factory.h"
#include "crypto/sym_key.h"

namespace {

using namespace qm::crypto;

// Both the bytes per call in every runner and the per-iteration count that Finish reports.
constexpr size_t kChunk = 64 * 1024;
// Indexed by the mode value, so RegisterAll's names read "cbc", "ofb" or "cfb"; slot 0 only fills
// the gap.
const char* const kModeNames[] = {"", "ecb", "cbc", "ofb", "cfb"};

// Fixed, repeatable bytes: seed plus i times 131, kept to 8 bits. Seed 1 gives 1, 132, 7 (263 mod
// 256).
std::vector<uint8_t> Filler(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 131);
  return bytes;
}

// The default members run after `algorithm` and `mode` are set by `Setup{algorithm, mode}`, so the
// key takes that algorithm's longest key length. Each runner gets its own copy, output buffer
// included.
struct Setup {
  unsigned algorithm, mode;
  std::vector<uint8_t> key = Filler(FindAlgorithm(algorithm)->maxKeyLength, 7);
  std::vector<uint8_t> iv = Filler(kMaxBlockSize, 99);
  std::vector<uint8_t> input = Filler(kChunk, 1);
  std::vector<uint8_t> output = std::vector<uint8_t>(kChunk);
};

class KeyedEngine {
 public:
  // The cipher and key are bound to each other before the key bytes and IV are loaded with an
  // all-zero key ID. Restart comes last, once, so state then carries across every timed call.
  explicit KeyedEngine(const Setup& setup) {
    m_cipher.Configure(setup.algorithm, setup.mode);
    m_key.SetAlgorithm(&m_cipher);
    m_cipher.SetKey(&m_key);
    const uint8_t keyId[CSymKey::kKeyIdSize] = {};
    m_key.SetKeyInfo(keyId, setup.key.data(), setup.iv.data(), static_cast<int>(setup.key.size()));
    m_cipher.Restart();
  }
  CAlgorithm& operator*() { return m_cipher; }

 private:
  CAlgorithm m_cipher;
  CSymKey m_key;
};

// The mode objects the cipher is built from, keyed the same way.
struct RawModes {
  // The raw side uses the same key bytes and IV. Only CBC decryption uses the pair's decryptor;
  // OFB and CFB run the block cipher forward both ways, with feedback of one full block. Any mode
  // other than CBC and OFB falls to CFB.
  explicit RawModes(const Setup& setup) : ciphers(MakeBlockCiphers(setup.algorithm, setup.key.data(), setup.key.size())) {
    const int block = static_cast<int>(ciphers.encryptor->BlockSize());
    const uint8_t* iv = setup.iv.data();
    switch (setup.mode) {
      case MODE_CBC:
        encryptor = std::make_unique<CryptoPP::CBC_Mode_ExternalCipher::Encryption>(*ciphers.encryptor, iv);
        decryptor = std::make_unique<CryptoPP::CBC_Mode_ExternalCipher::Decryption>(*ciphers.decryptor, iv);
        break;
      case MODE_OFB:
        encryptor = std::make_unique<CryptoPP::OFB_Mode_ExternalCipher::Encryption>(*ciphers.encryptor, iv);
        decryptor = std::make_unique<CryptoPP::OFB_Mode_ExternalCipher::Decryption>(*ciphers.encryptor, iv);
        break;
      default:
        encryptor = std::make_unique<CryptoPP::CFB_Mode_ExternalCipher::Encryption>(*ciphers.encryptor, iv, block);
        decryptor = std::make_unique<CryptoPP::CFB_Mode_ExternalCipher::Decryption>(*ciphers.encryptor, iv, block);
    }
  }
  // Declared before the mode objects, so it is destroyed after them, and they keep referring to
  // its ciphers.
  BlockCipherPair ciphers;
  std::unique_ptr<CryptoPP::StreamTransformation> encryptor, decryptor;
};

// Bytes per second come from iterations × 65536; 1000 iterations count as 65,536,000 bytes.
void Finish(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunk)); }

// Times the forms that return a new buffer. Neither this nor RawNew restarts the chain between
// iterations.
void EngineNew(benchmark::State& state, Setup setup, bool encrypt) {
  KeyedEngine cipher(setup);
  for (auto _ : state) {
    Bytes out = encrypt ? (*cipher).Encrypt(setup.input.data(), kChunk) : (*cipher).Decrypt(setup.input.data(), kChunk);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void RawNew(benchmark::State& state, Setup setup, bool encrypt) {
  RawModes raw(setup);
  CryptoPP::StreamTransformation& mode = encrypt ? *raw.encryptor : *raw.decryptor;
  for (auto _ : state) {
    // A fresh buffer each time, so the raw side pays for the same allocation as Encrypt or
    // Decrypt.
    Bytes out(kChunk);
    mode.ProcessData(out.data(), setup.input.data(), kChunk);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

// Writes into the same output buffer each iteration, with no allocation in the loop.
void EngineTo(benchmark::State& state, Setup setup, bool encrypt) {
  KeyedEngine cipher(setup);
  for (auto _ : state) {
    if (encrypt)
      (*cipher).EncryptTo(setup.input.data(), kChunk, setup.output.data());
    else
      (*cipher).DecryptTo(setup.input.data(), kChunk, setup.output.data());
    benchmark::DoNotOptimize(setup.output.data());
  }
  Finish(state);
}

void RawTo(benchmark::State& state, Setup setup, bool encrypt) {
  RawModes raw(setup);
  CryptoPP::StreamTransformation& mode = encrypt ? *raw.encryptor : *raw.decryptor;
  for (auto _ : state) {
    mode.ProcessData(setup.output.data(), setup.input.data(), kChunk);
    benchmark::DoNotOptimize(setup.output.data());
  }
  Finish(state);
}

// Each algorithm gets three modes × four operations × two runners, that is 24 benchmarks, named
// like "<cliName>/cbc/encrypt_to/raw".
void RegisterAll() {
  using Runner = void (*)(benchmark::State&, Setup, bool);
  struct Operation {
    const char* name;
    bool encrypt;
    Runner cipher, raw;
  };
  const Operation operations[] = {{"encrypt", true, EngineNew, RawNew},
                                  {"decrypt", false, EngineNew, RawNew},
                                  {"encrypt_to", true, EngineTo, RawTo},
                                  {"decrypt_to", false, EngineTo, RawTo}};
  for (unsigned algorithm = 0; algorithm < kAlgorithmCount; ++algorithm) {
    for (unsigned mode : {MODE_CBC, MODE_OFB, MODE_CFB}) {
      for (const Operation& op : operations) {
        const std::string base = std::string(FindAlgorithm(algorithm)->cliName) + "/" + kModeNames[mode] + "/" + op.name;
        const Setup setup{algorithm, mode};
        // The same setup and direction go to both runners, so each engine/raw pair differs only in
        // the code being timed.
        benchmark::RegisterBenchmark((base + "/engine").c_str(), op.cipher, setup, op.encrypt);
        benchmark::RegisterBenchmark((base + "/raw").c_str(), op.raw, setup, op.encrypt);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Registration must come before RunSpecifiedBenchmarks, which runs only benchmarks already
  // registered.
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  // Any command-line argument left over after the library's flags ends the run with 1 before
  // anything is timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
