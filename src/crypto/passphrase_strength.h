#pragma once
// How long a new passphrase would stand against an offline search. The
// formats check a passphrase with one salted hash, so anyone holding a file
// can test guesses as fast as hardware hashes; stored files must stay
// readable, so the only defence is a warning when the secret is chosen.
// The estimate is the dictionary-and-pattern model of libzxcvbn: the bits it
// gives are taken as log2 of the guesses an attacker needs.
#include <string>

#include "platform/api.h"
#include "platform/secret.h"

namespace qm::crypto {

// A single graphics card tests about this many salted hashes a second.
constexpr double kOfflineGuessesPerSecond = 1e9;
constexpr double kSecondsInADay = 86400.0;

struct QM_API PassphraseEstimate {
  double bits = 0;
  double Guesses() const;
  // At kOfflineGuessesPerSecond.
  double Seconds() const;
  bool FallsWithinADay() const { return Seconds() < kSecondsInADay; }
};

// Reads the secret's own zero-terminated buffer; no copy of it is made here.
QM_API PassphraseEstimate EstimatePassphrase(const platform::Secret& passphrase);
bool FallsWithinADayOffline(const platform::Secret& passphrase);

// "less than a second", "about 3 minutes", "about a day", ..., "more than a
// thousand years".
std::string DurationText(double seconds);

// The words every front end shows, beginning in lower case and without a
// full stop: a warning when the passphrase would fall within a day, else the
// time an offline search would take.
QM_API std::string StrengthWords(const PassphraseEstimate& estimate);

}  // namespace qm::crypto
