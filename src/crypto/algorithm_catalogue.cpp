/*
 * Holds the fixed tables of ciphers and mode names, and the lookups over them. FindAlgorithm maps
 * an id to its catalogue entry, ModeDisplayName maps a mode to its name, and SharedKeyCaution maps
 * a mode to a warning about sharing one key. Each lookup returns null for a value outside its
 * table rather than failing, so callers must check.
 */
#include "crypto/algorithm.h"

namespace qm::crypto {
namespace {

// Indexed by algorithm id; the ids, names and lengths are part of the stored
// formats and of what the key dialogs offer.
constexpr AlgorithmInfo kAlgorithms[kAlgorithmCount] = {
    {"AES", "aes", 16, 16, 32, 8},
    {"Blowfish", "blowfish", 8, 1, 72, 1},
    {"CAST-256", "cast256", 16, 16, 32, 1},
    {"GOST", "gost", 8, 32, 32, 32},
    {"Square", "square", 16, 16, 16, 16},
    {"MARS", "mars", 16, 16, 56, 4},
    {"RC-6", "rc6", 16, 1, 255, 1},
    {"Serpent", "serpent", 16, 1, 32, 1},
    {"TripleDES", "tripledes", 8, 24, 24, 24},
    {"Twofish", "twofish", 16, 1, 32, 1},
};

// Indexed by the mode's offset from MODE_ECB, so the order must follow the mode constants from
// MODE_ECB up to MODE_CFB.
constexpr const char* kModeNames[] = {
    "Electronic Code Book",
    "Cipher Block Chaining",
    "Output Feedback",
    "Cipher Feedback",
};

}  // namespace

const AlgorithmInfo* FindAlgorithm(unsigned id) {
  return id < kAlgorithmCount ? &kAlgorithms[id] : nullptr;
}

const char* ModeDisplayName(unsigned mode) {
  return mode >= MODE_ECB && mode <= MODE_CFB ? kModeNames[mode - MODE_ECB] : nullptr;
}

const char* SharedKeyCaution(unsigned mode) {
  switch (mode) {
    case MODE_ECB:
      return "Electronic Code Book with one key for several files or entries: equal blocks of data show as "
             "equal blocks in every one of them.";
    case MODE_OFB:
      return "Output Feedback with one key for several files or entries: all of them share one keystream, "
             "so one known file reveals the others.";
    case MODE_CFB:
      return "Cipher Feedback with one key for several files or entries: all of them start with one "
             "keystream, so one known file reveals where the others begin alike and the first block that "
             "differs.";
    // Every mode without a case here gets null, so callers show no warning for it.
    default:
      return nullptr;
  }
}

}  // namespace qm::crypto
