// Reading a key ring of 1,000 records, generating RSA keys, and the whole
// key pair operation.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "pubkey/asymm_key.h"
#include "pubkey/key_envelope.h"
#include "pubkey/key_ring.h"
#include "pubkey/key_pair.h"
#include "pubkey/pubkey_exports.h"

namespace {

constexpr int kRingRecords = 1000;

// A key ring file of `count` public records around one real public key.
std::string MakeRing(int count) {
  const qm::pubkey::RsaKeyPair pair = qm::pubkey::GenerateRsaKeyPair();
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    CPublicKey record;
    uint8_t id[16] = {};
    for (int b = 0; b < 4; ++b) id[b] = uint8_t(i >> (8 * b));
    record.SetKeyID(id);
    const std::string name = "Person " + std::to_string(i);
    record.SetUserName(name.c_str());
    record.SetEmail(("person" + std::to_string(i) + "@example.org").c_str());
    record.SetCreationTime(qm::pubkey::CurrentSystemTime());
    record.SetKeySize(2048);
    record.SetKey(reinterpret_cast<const uint8_t*>(pair.publicDer.data()), uint32_t(pair.publicDer.size()));
    const std::string text = qm::pubkey::EncodeKeyEnvelope(record);
    for (int b = 0; b < 4; ++b) bytes += char(uint8_t(text.size() >> (8 * b)));
    bytes += text;
    record.SetHeap(nullptr);
  }
  char path[] = "/tmp/qm-bench-ring-XXXXXX";
  const int fd = ::mkstemp(path);
  ::close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The ring's file goes when the program ends.
struct RingFile {
  std::string path = MakeRing(kRingRecords);
  ~RingFile() { ::unlink(path.c_str()); }
};

void BM_ReadKeyRing1000(benchmark::State& state) {
  static const RingFile ring;
  const std::string& path = ring.path;
  std::vector<CAsymmKey*> items(kRingRecords);
  for (auto _ : state) {
    QMHeap heap;
    QMKeyVector keys{items.data(), uint32_t(items.size())};
    char err[256] = {};
    const int32_t count = qm::pubkey::ReadKeyRingFile(&heap, &keys, path.c_str(), qm::pubkey::KeyRing::Public, err, sizeof err);
    if (count != kRingRecords) state.SkipWithError(err);
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * kRingRecords);
}
BENCHMARK(BM_ReadKeyRing1000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_GenerateRsaKeyPair(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qm::pubkey::GenerateRsaKeyPair());
}
BENCHMARK(BM_GenerateRsaKeyPair)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(31)
    ->ReportAggregatesOnly(true);

// A private profile for the whole run, so no real key ring is touched; its
// settings are written by one pair made before timing starts, as they are
// for a user who has run the product before.
struct BenchProfile {
  std::string home;
  BenchProfile() {
    char folder[] = "/tmp/qm-bench-home-XXXXXX";
    if (!::mkdtemp(folder)) return;
    home = folder;
    ::setenv("HOME", folder, 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    qm::pubkey::GenerateKeyPair("Warm-up", "warm-up@example.org", "pw");
  }
  ~BenchProfile() {
    std::error_code ignored;
    if (!home.empty()) std::filesystem::remove_all(home, ignored);
  }
};

// The whole operation: generation, protection of the private key and both
// appends.
void BM_GenerateKeyPair(benchmark::State& state) {
  static const BenchProfile profile;
  if (profile.home.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(qm::pubkey::GenerateKeyPair("Bench", "bench@example.org", "pw"));
}
BENCHMARK(BM_GenerateKeyPair)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(31)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
