#pragma once
// Making a new RSA key pair and adding it to both key rings.
#include <cstdint>
#include <functional>
#include <string>

#include <crypto++/integer.h>
#include <crypto++/secblock.h>

#include "platform/api.h"
#include "platform/win_types.h"

namespace qm::progress {
class Sink;
}

namespace qm::pubkey {

constexpr unsigned kKeyPairBits = 2048;
constexpr unsigned kKeyPairExponent = 17;

struct RsaKeyPair {
  CryptoPP::SecByteBlock privateDer;  // PKCS #8 PrivateKeyInfo
  std::string publicDer;              // X.509 SubjectPublicKeyInfo
};

// A fresh RSA key of `bits` bits and public exponent `exponent`, from the
// auto-seeded pool over the system's generator. Where the machine has more
// than one processor, up to four threads search for primes at once and the
// first two found make the key.
// `progress` is pumped on the calling thread during the search; a cancel
// ends it with code 56.
RsaKeyPair GenerateRsaKeyPair(unsigned bits = kKeyPairBits, unsigned exponent = kKeyPairExponent,
                              progress::Sink* progress = nullptr);

// The strong probable-prime test to base 2 that the prime search runs on
// every candidate before the cipher library's own tests.
bool IsBase2StrongProbablePrime(const CryptoPP::Integer& n);

// Opens the Preferences sheet on its "Paths" page; true when it was closed
// with OK. The user-interface layer supplies it.
using PathsPageStep = std::function<bool()>;

// Makes sure both key ring paths are configured, as GenerateKeyPair does
// first: for each empty one the user is told and `openPaths` offered, and
// the paths are read again after OK. Raises CQMException code 0 when the
// settings cannot be read or the user declines. A front end that generates
// on another thread asks here, on its own, before it starts.
void EnsureKeyRingPaths(const PathsPageStep& openPaths);

// Generates a 2048-bit pair and appends its public record to the public keys
// file and its private record, protected by `password`, to the private keys
// file (each created when missing). Both records get one new key ID and one
// creation time, which is returned. An empty password is refused (code 0,
// "Enter password.") before anything is made. When a key ring path is not
// configured the user is told and `openPaths` offered; failures raise
// CQMException code 0.
QM_API GUID GenerateKeyPair(const char* userName, const char* email, const char* password,
                     const PathsPageStep& openPaths = {}, progress::Sink* progress = nullptr);

}  // namespace qm::pubkey
