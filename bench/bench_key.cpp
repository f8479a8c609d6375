// Passphrase derivation: the 200-round stretching that every passphrase key
// goes through, for the shortest and the longest key geometries.
#include <benchmark/benchmark.h>

#include <cstring>

#include "crypto/algorithm.h"
#include "crypto/sym_key.h"

namespace {

// One Mash call of the size a derivation makes (key + IV bytes).
void BM_Mash(benchmark::State& state) {
  const char input[] = "correct horse battery staple" "\0\0\0\0\0\0\0\0";
  uint8_t out[271];
  const auto outLength = static_cast<uint16_t>(state.range(0));
  for (auto _ : state) {
    CSymKey::Mash(reinterpret_cast<const uint8_t*>(input), sizeof input - 1, out, outLength, 200);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Mash)->Arg(48)->Arg(271)->Unit(benchmark::kMicrosecond);

// The whole derivation as a processing object runs it, per algorithm.
void BM_GenerateKeyFromPassword(benchmark::State& state) {
  CAlgorithm cipher;
  CSymKey key;
  cipher.Configure(static_cast<unsigned>(state.range(0)), qm::crypto::MODE_OFB);
  key.SetAlgorithm(&cipher);
  cipher.SetKey(&key);
  for (auto _ : state) {
    key.GenerateKeyFromPassword("correct horse battery staple", 0);
    benchmark::DoNotOptimize(key.GetKey());
  }
  state.SetLabel(qm::crypto::FindAlgorithm(static_cast<unsigned>(state.range(0)))->displayName);
}
BENCHMARK(BM_GenerateKeyFromPassword)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
