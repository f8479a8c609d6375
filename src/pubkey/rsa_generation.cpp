#include <crypto++/modarith.h>
#include <crypto++/nbtheory.h>
#include <crypto++/osrng.h>
#include <crypto++/queue.h>
#include <crypto++/rsa.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "progress/sink.h"
#include "pubkey/key_pair.h"

namespace qm::pubkey {

namespace {

using CryptoPP::Integer;

// The most threads that search for primes at one time.
constexpr unsigned kMaxSearchers = 4;

// Raised from inside a search that is no longer needed.
struct SearchStopped {};

// How often the calling thread pumps the sink while helper threads search.
constexpr std::chrono::milliseconds kPumpInterval{50};

// Takes a candidate when p - 1 shares no factor with the public exponent,
// as RSA needs to invert the exponent, and when it is a strong probable
// prime to base 2. The search asks it about every candidate that passed the
// sieve, before its own tests, so a search that is no longer needed stops
// there, and composites meet the cheaper base-2 test first.
class ExponentPrimeSelector : public CryptoPP::PrimeSelector {
 public:
  // `progress`, when given, is pumped before each candidate: only a search
  // on the sink's own thread gets one.
  ExponentPrimeSelector(const Integer& exponent, const std::atomic<bool>* stop, progress::Sink* progress)
      : m_exponent(exponent), m_stop(stop), m_progress(progress) {}
  bool IsAcceptable(const Integer& candidate) const override {
    if (m_stop && m_stop->load(std::memory_order_relaxed)) throw SearchStopped();
    progress::PumpAndCheck(m_progress);
    return CryptoPP::RelativelyPrime(m_exponent, candidate - 1) && IsBase2StrongProbablePrime(candidate);
  }

 private:
  Integer m_exponent;
  const std::atomic<bool>* m_stop;
  progress::Sink* m_progress;
};

// One half-size prime; the range makes the product of two of them exactly
// `bits` long. Each call has its own pool, as a pool serves one thread.
Integer GeneratePrime(unsigned bits, const Integer& exponent, const std::atomic<bool>* stop,
                      progress::Sink* progress) {
  CryptoPP::AutoSeededRandomPool rng;
  ExponentPrimeSelector selector(exponent, stop, progress);
  Integer prime;
  prime.GenerateRandom(rng, CryptoPP::MakeParametersForTwoPrimesOfEqualSize(bits)(
                                CryptoPP::Name::PointerToPrimeSelector(),
                                selector.GetSelectorPointer()));
  return prime;
}

// Every searcher looks for primes until two have been found, whoever found
// them: the pair is ready when the second prime turns up anywhere, instead
// of when the slower of two fixed searches ends.
class PrimeRace {
 public:
  PrimeRace(unsigned bits, const Integer& exponent) : m_bits(bits), m_exponent(exponent) {}

  // The sink is pumped on this thread only: between candidates when this
  // thread searches itself, else while it waits for the helper threads,
  // which a cancel stops between candidates (code 56, after they ended).
  void Run(unsigned searchers, Integer& p, Integer& q, progress::Sink* sink) {
    std::vector<std::thread> threads;
    try {
      for (unsigned i = 0; searchers > 1 && i < searchers; ++i) threads.emplace_back([this] { Search(nullptr); });
    } catch (const std::system_error&) {
      // Fewer threads than hoped for: the ones running, or this one, do the work.
    }
    if (threads.empty()) {
      Search(sink);
    } else {
      try {
        Wait(sink);
      } catch (...) {
        m_stop = true;
        for (std::thread& thread : threads) thread.join();
        throw;
      }
    }
    for (std::thread& thread : threads) thread.join();
    if (m_failure) std::rethrow_exception(m_failure);
    p = m_primes[0];
    q = m_primes[1];
  }

 private:
  void Search(progress::Sink* sink) {
    try {
      while (!m_stop.load()) {
        Integer prime = GeneratePrime(m_bits, m_exponent, &m_stop, sink);
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_primes.size() < 2 && (m_primes.empty() || m_primes[0] != prime)) m_primes.push_back(prime);
        if (m_primes.size() == 2) m_stop = true;
      }
    } catch (const SearchStopped&) {
    } catch (...) {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_failure) m_failure = std::current_exception();
      m_stop = true;
    }
    m_done.notify_all();
  }

  void Wait(progress::Sink* sink) {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop.load()) {
      lock.unlock();
      progress::PumpAndCheck(sink);
      lock.lock();
      m_done.wait_for(lock, kPumpInterval, [this] { return m_stop.load(); });
    }
  }

  const unsigned m_bits;
  const Integer m_exponent;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::condition_variable m_done;
  std::vector<Integer> m_primes;
  std::exception_ptr m_failure;
};

}  // namespace

// With base 2 every step of the exponentiation is a squaring and at most a
// doubling, which is cheaper than the general method's multiplications.
bool IsBase2StrongProbablePrime(const Integer& n) {
  if (n < Integer(5) || n.IsEven()) return n == Integer(2) || n == Integer(3);
  Integer d = n - 1;
  unsigned twos = 0;
  while (d.IsEven()) {
    d >>= 1;
    ++twos;
  }
  const CryptoPP::MontgomeryRepresentation field(n);
  const Integer one = field.MultiplicativeIdentity();
  const Integer minusOne = field.Inverse(one);
  Integer x = one;
  for (int bit = int(d.BitCount()) - 1; bit >= 0; --bit) {
    x = field.Square(x);
    if (d.GetBit(size_t(bit))) x = field.Double(x);
  }
  if (x == one || x == minusOne) return true;
  for (unsigned i = 1; i < twos; ++i) {
    x = field.Square(x);
    if (x == minusOne) return true;
    if (x == one) return false;
  }
  return false;
}

RsaKeyPair GenerateRsaKeyPair(unsigned bits, unsigned exponent, progress::Sink* progress) {
  const Integer e(static_cast<long>(exponent));
  Integer p, q;
  const unsigned searchers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxSearchers);
  PrimeRace(bits, e).Run(searchers, p, q, progress);

  const Integer d = e.InverseMod(CryptoPP::LCM(p - 1, q - 1));
  CryptoPP::InvertibleRSAFunction key;
  key.Initialize(p * q, e, d, p, q, d % (p - 1), d % (q - 1), q.InverseMod(p));

  CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(key);
  CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(decryptor);

  RsaKeyPair pair;
  CryptoPP::ByteQueue privateQueue;
  decryptor.AccessKey().DEREncode(privateQueue);
  pair.privateDer.resize(size_t(privateQueue.MaxRetrievable()));
  privateQueue.Get(pair.privateDer.data(), pair.privateDer.size());

  CryptoPP::StringSink publicSink(pair.publicDer);
  encryptor.AccessKey().DEREncode(publicSink);
  return pair;
}

}  // namespace qm::pubkey
