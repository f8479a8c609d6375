#include "crypto/passphrase_strength.h"

#include <zxcvbn.h>

#include <cmath>

namespace qm::crypto {

double PassphraseEstimate::Guesses() const { return std::exp2(bits); }

double PassphraseEstimate::Seconds() const { return Guesses() / kOfflineGuessesPerSecond; }

PassphraseEstimate EstimatePassphrase(const platform::Secret& passphrase) {
  PassphraseEstimate estimate;
  // No match details are asked for: they would only be more copies of parts
  // of the passphrase on the heap.
  const double bits = ZxcvbnMatch(passphrase.c_str(), nullptr, nullptr);
  estimate.bits = std::isfinite(bits) && bits > 0 ? bits : 0;
  return estimate;
}

bool FallsWithinADayOffline(const platform::Secret& passphrase) {
  return EstimatePassphrase(passphrase).FallsWithinADay();
}

std::string DurationText(double seconds) {
  struct Unit {
    const char* one;
    const char* many;
    double seconds;
  };
  // Largest first; a count is shown in the largest unit it fills at least once.
  static const Unit kUnits[] = {
      {"a year", "years", 365.25 * 86400}, {"a day", "days", 86400}, {"an hour", "hours", 3600},
      {"a minute", "minutes", 60},         {"a second", "seconds", 1},
  };
  if (!(seconds >= 1)) return "less than a second";
  if (seconds >= 1000 * kUnits[0].seconds) return "more than a thousand years";
  for (const Unit& unit : kUnits) {
    if (seconds < unit.seconds) continue;
    const long long count = std::llround(seconds / unit.seconds);
    return "about " + (count <= 1 ? std::string(unit.one) : std::to_string(count) + " " + unit.many);
  }
  return "less than a second";
}

std::string StrengthWords(const PassphraseEstimate& estimate) {
  const std::string duration = DurationText(estimate.Seconds());
  if (estimate.FallsWithinADay())
    return "this passphrase would fall to an offline guess in " + duration +
           " (at a billion guesses a second); a longer one of several unrelated words is far stronger";
  return "an offline guess at a billion guesses a second would take " + duration;
}

}  // namespace qm::crypto
