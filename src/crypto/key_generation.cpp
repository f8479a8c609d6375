// New random key material: volatile process and system state gathered the
// configured number of rounds, always joined by bytes of the kernel's random
// generator so that a key stays unpredictable even with no rounds at all.
#include <pthread.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <cryptopp/misc.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include "config/qm_registry.h"
#include "crypto/algorithm.h"
#include "crypto/sym_key.h"
#include "frame/qm_exception.h"
#include "platform/guid.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"

namespace {

// Hashed after all gathered rounds; 32 bytes is more than the 20-byte SHA-1 seed they are folded
// into.
constexpr size_t kKernelSeedBytes = 32;

uint32_t ClockNanoseconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  // Only the low 32 bits of the nanosecond count survive, wrapping about every 4.29 s (2^32 ns).
  // ts starts zeroed, so a clock that fails gives 0.
  return uint32_t(uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec));
}

rusage Usage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage;
}

uint32_t ProcessId() { return uint32_t(getpid()); }
uint32_t ParentProcessId() { return uint32_t(getppid()); }
uint32_t ThreadId() { return uint32_t(syscall(SYS_gettid)); }
uint32_t ThreadHandle() { return uint32_t(uintptr_t(pthread_self())); }
uint32_t Monotonic() { return ClockNanoseconds(CLOCK_MONOTONIC); }
uint32_t Realtime() { return ClockNanoseconds(CLOCK_REALTIME); }
uint32_t ProcessCpu() { return ClockNanoseconds(CLOCK_PROCESS_CPUTIME_ID); }
uint32_t ThreadCpu() { return ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID); }
uint32_t MonotonicRaw() { return ClockNanoseconds(CLOCK_MONOTONIC_RAW); }
uint32_t Boottime() { return ClockNanoseconds(CLOCK_BOOTTIME); }
uint32_t ProcessorClock() { return uint32_t(clock()); }
// Only the microsecond part of each time, without its seconds.
uint32_t UserTime() { return uint32_t(Usage().ru_utime.tv_usec); }
uint32_t SystemTime() { return uint32_t(Usage().ru_stime.tv_usec); }
uint32_t PageFaults() { return uint32_t(Usage().ru_minflt); }
uint32_t ContextSwitches() { rusage u = Usage(); return uint32_t(u.ru_nvcsw + u.ru_nivcsw); }
uint32_t StackPosition() { return uint32_t(uintptr_t(__builtin_frame_address(0))); }
uint32_t HeapPosition() {
  // The address of a short-lived allocation; a failed malloc gives 0.
  void* p = std::malloc(64);
  const uint32_t value = uint32_t(uintptr_t(p));
  std::free(p);
  return value;
}

// Seventeen sources, gathered in this order each round.
constexpr uint32_t (*kSources[])() = {
    ProcessId, ParentProcessId, ThreadId, ThreadHandle, Monotonic, Realtime,
    ProcessCpu, ThreadCpu, MonotonicRaw, Boottime, ProcessorClock, UserTime,
    SystemTime, PageFaults, ContextSwitches, StackPosition, HeapPosition,
};
static_assert(sizeof kSources / sizeof kSources[0] == 17);

// Each source is called four times; one byte of each result is added to
// one accumulator byte, and the accumulator goes into the running hash.
void GatherRounds(CryptoPP::SHA1& sha, uint32_t rounds) {
  // The accumulator carries over from source to source and round to round, so each 4-byte update
  // is a running sum. One round hashes 17 × 4 = 68 bytes; with 0 rounds nothing is hashed here.
  uint8_t acc[4] = {0, 0, 0, 0};
  for (uint32_t round = 0; round < rounds; ++round) {
    for (auto source : kSources) {
      // Each byte comes from a fresh call, so one source's four bytes are read at four moments;
      // the additions wrap modulo 256.
      acc[0] = uint8_t(acc[0] + (source() >> 24));
      acc[1] = uint8_t(acc[1] + (source() >> 16));
      acc[2] = uint8_t(acc[2] + (source() >> 8));
      acc[3] = uint8_t(acc[3] + source());
      sha.Update(acc, sizeof acc);
    }
  }
  CryptoPP::SecureWipeArray(acc, sizeof acc);
}

}  // namespace

void CSymKey::DrawRandom(uint8_t* out, size_t length) {
  while (length > 0) {
    // getrandom may return fewer bytes than asked, so the loop advances by what came back. An
    // interrupted call is retried, and any other error throws.
    const ssize_t got = getrandom(out, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowQM(QM_MESSAGE, "Cannot read the system's random number generator.");
    }
    out += got;
    length -= size_t(got);
  }
}

void CSymKey::ExportNewKey(uint8_t* keyIdOut16, uint8_t* keyOut255, uint8_t* ivOut16) const {
  if (!keyIdOut16 || !keyOut255 || !ivOut16)
    throw std::invalid_argument("CSymKey::ExportNewKey: null output buffer");
  const unsigned keyLength = MaxKeyLength();
  const unsigned blockSize = BlockSize();
  // A configured count of 0 is allowed, since the kernel bytes still go into the hash.
  const uint32_t rounds = CQMRegistry().GetMashIterations();

  const GUID guid = qm::platform::NewGuid();
  // A null GUID only shows the message; generation goes on, and the key ID is made from that GUID
  // as it stands.
  if (qm::platform::IsNullGuid(guid))
    qm::platform::Ui().MessageBox(nullptr, "Unable to create key ID.", qmmisc::szAppName, MB_OK);

  CryptoPP::SHA1 sha;
  GatherRounds(sha, rounds);
  CryptoPP::SecByteBlock kernel(kKernelSeedBytes);
  DrawRandom(kernel, kernel.size());
  sha.Update(kernel, kernel.size());
  CryptoPP::SecByteBlock seed(CryptoPP::SHA1::DIGESTSIZE);
  sha.Final(seed);

  CryptoPP::SecByteBlock material(keyLength + blockSize);
  // One Mash round stretches the seed to key plus IV. For a 32-byte key and a 16-byte block, that
  // is 48 bytes taken from three digests; the first 32 become the key and the next 16 the IV.
  Mash(seed, uint16_t(seed.size()), material, uint16_t(material.size()), 1);

  // The whole output buffers are wiped first, so bytes beyond the key length and the block size
  // come out zero.
  CryptoPP::SecureWipeArray(keyIdOut16, size_t(kKeyIdSize));
  CryptoPP::SecureWipeArray(keyOut255, size_t(kKeySize));
  CryptoPP::SecureWipeArray(ivOut16, size_t(kIvSize));
  qm::platform::GuidToKeyId(guid, keyIdOut16);
  std::memcpy(keyOut255, material, keyLength);
  std::memcpy(ivOut16, material + keyLength, blockSize);
}

void CSymKey::GenerateNewKey() {
  Reset();
  // These fixed-size SecBlocks are wiped when they leave scope, after SetKeyInfo has taken the new
  // values.
  CryptoPP::FixedSizeSecBlock<uint8_t, kKeyIdSize> keyId;
  CryptoPP::FixedSizeSecBlock<uint8_t, kKeySize> key;
  CryptoPP::FixedSizeSecBlock<uint8_t, kIvSize> iv;
  ExportNewKey(keyId, key, iv);
  SetKeyInfo(keyId, key, iv, -1);
}
