// The estimate behind the warning about a new passphrase: what falls to an
// offline search within a day, and the words every front end shows.
#include <gtest/gtest.h>

#include <string>

#include "crypto/passphrase_strength.h"

namespace {

using qm::crypto::DurationText;
using qm::crypto::EstimatePassphrase;
using qm::crypto::FallsWithinADayOffline;
using qm::crypto::StrengthWords;
using qm::platform::Secret;

TEST(PassphraseStrength, ShortAndCommonPassphrasesFallWithinADayAndLongRandomWordsDoNot) {
  struct Case {
    const char* passphrase;
    bool falls;
  } cases[] = {
      {"", true},
      {"a", true},
      {"password", true},
      {"qwerty123", true},
      {"a passphrase", true},
      // Common words run together are found in the dictionary one by one.
      {"correcthorse", true},
      {"orbit velvet quarry lantern", false},
      {"marble tundra echo violin harbor", false},
  };
  for (const Case& c : cases) {
    // The length comes from char_traits, so the Secret gets exactly the text's bytes without the
    // terminator; for the empty passphrase that is zero bytes.
    Secret secret(c.passphrase, std::char_traits<char>::length(c.passphrase));
    // Each case is checked twice: once by FallsWithinADayOffline and once by the wording of
    // StrengthWords. The two judgements must therefore agree for every passphrase in the table.
    EXPECT_EQ(FallsWithinADayOffline(secret), c.falls) << '"' << c.passphrase << '"';
    const std::string words = StrengthWords(EstimatePassphrase(secret));
    // rfind at position 0 is a prefix test. It returns 0 only when the text starts with the
    // warning, so weak passphrases must get the warning and the rest must get some other wording.
    EXPECT_EQ(words.rfind("this passphrase would fall to an offline guess in ", 0) == 0, c.falls) << words;
  }
}

TEST(PassphraseStrength, TheEstimateStopsAtTheFirstZeroByteAsTheKeyDerivationDoes) {
  // The literal is "a", a zero byte, then 27 bytes of words. sizeof minus one drops only the
  // terminator, so the Secret holds all 29 bytes, yet its estimate must equal that of "a" alone.
  const char withZero[] = "a\0orbit velvet quarry lantern";
  Secret cut(withZero, sizeof withZero - 1);
  Secret one("a", 1);
  EXPECT_EQ(EstimatePassphrase(cut).bits, EstimatePassphrase(one).bits);
}

TEST(PassphraseStrength, DurationsAreWordedInTheLargestUnitTheyFill) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "less than a second"},
      {0.999, "less than a second"},
      {1, "about a second"},
      {59, "about 59 seconds"},
      {60, "about a minute"},
      {150, "about 3 minutes"},
      {3600 * 5, "about 5 hours"},
      {86400, "about a day"},
      {86400 * 40, "about 40 days"},
      {86400 * 365.25 * 2, "about 2 years"},
      {86400 * 365.25 * 1000, "more than a thousand years"},
      {1e300, "more than a thousand years"},
  };
  // The table fixes the rounding at the edges. 0.999 s still reads "less than a second", and 150
  // s, which is 2.5 minutes, reads "about 3 minutes". The cap holds even for 1e300.
  for (const Case& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

TEST(PassphraseStrength, TheWarningNamesTheTimeAndTheRateAndTheWayToAStrongerOne) {
  qm::crypto::PassphraseEstimate weak;
  weak.bits = 40;  // 2^40 guesses: about 18 minutes at a billion a second
  // 2^40 guesses at 1e9 a second take about 1100 s, far under the 86400 s of a day.
  EXPECT_TRUE(weak.FallsWithinADay());
  EXPECT_EQ(StrengthWords(weak),
            "this passphrase would fall to an offline guess in about 18 minutes (at a billion guesses a second); a "
            "longer one of several unrelated words is far stronger");
  qm::crypto::PassphraseEstimate strong;
  strong.bits = 47;  // about 1.6 days
  EXPECT_FALSE(strong.FallsWithinADay());
  // 2^47 guesses take about 140737 s, roughly 1.63 days. That is past a day, so the reply is the
  // plain duration without the warning, and it is rounded to "about 2 days".
  EXPECT_EQ(StrengthWords(strong), "an offline guess at a billion guesses a second would take about 2 days");
}

}  // namespace
