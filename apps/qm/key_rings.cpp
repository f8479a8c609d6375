/*
 * Reads a whole key ring into a snapshot and picks one key from it by what a user typed. The
 * snapshot's constructor passes the library's outcome through EndWithKeyOutcome, which turns a
 * failure into a thrown Failure. FindKey normalises the typed text and each record's fingerprint
 * or GUID text the same way before comparing, so spacing, colons, braces and case do not matter.
 */
#include "key_rings.h"

#include <strings.h>

#include <cryptopp/sha.h>

#include <cctype>

#include "operations/key_listing.h"

namespace qmcli {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string WithoutBraces(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '{' && c != '}') out += c;
  return out;
}

// Only hex digits, lower-cased: a fingerprint as typed or as shown.
std::string HexDigitsOnly(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != ':') out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

KeyRingSnapshot::KeyRingSnapshot(bool isPrivate) {
  using qm::pubkey::KeyRing;
  // A failed read ends the command here, so no snapshot outlives a failed read.
  EndWithKeyOutcome(qm::ops::ReadKeyRing(isPrivate ? KeyRing::Private : KeyRing::Public, m_records),
                    "cannot read the key ring");
}

void EndWithKeyOutcome(const qm::ops::Outcome& outcome, const std::string& fallback) {
  if (outcome.Ok()) return;
  const std::string message = outcome.Message();
  // An outcome without text still needs a line for the user, so the caller's fallback is shown
  // instead.
  throw Failure(message.empty() ? fallback : message);
}

std::string KeyIdText(const CAsymmKey& key) { return qm::ops::KeyIdText(key); }

std::string Fingerprint(const CAsymmKey& key) { return qm::ops::KeyFingerprint(key); }

const CAsymmKey& FindKey(const std::vector<CAsymmKey*>& records, const std::string& keyId) {
  // A whole fingerprint names one key for certain: it is checked first and
  // never as a prefix, so a short typo cannot pick a key by chance.
  const std::string digits = HexDigitsOnly(keyId);
  // SHA-256 gives 32 bytes, so exactly 64 digits make a whole fingerprint; any other length is
  // tried as a GUID prefix or an e-mail address.
  if (digits.size() == 2 * CryptoPP::SHA256::DIGESTSIZE) {
    for (const CAsymmKey* key : records)
      if (HexDigitsOnly(Fingerprint(*key)) == digits) return *key;
    throw Failure("no key has the fingerprint \"" + keyId + "\"");
  }
  const std::string wanted = Lower(WithoutBraces(keyId));
  if (wanted.empty()) throw UsageError("the key ID is empty");
  std::vector<const CAsymmKey*> byId, byEmail;
  for (const CAsymmKey* key : records) {
    // rfind at position 0 tests whether the record's GUID text starts with the typed text; braces
    // go on both sides, so "{ab" and "AB" both match a GUID that begins AB.
    if (Lower(WithoutBraces(KeyIdText(*key))).rfind(wanted, 0) == 0) byId.push_back(key);
    if (key->GetEmail() && ::strcasecmp(key->GetEmail(), keyId.c_str()) == 0) byEmail.push_back(key);
  }
  // A GUID prefix wins over an e-mail address: the address counts only when no GUID begins with
  // the typed text.
  const std::vector<const CAsymmKey*>& matches = byId.empty() ? byEmail : byId;
  if (matches.empty()) throw Failure("no key matches \"" + keyId + "\"");
  // Two keys that share the prefix, or two records with one address, are refused rather than
  // guessed between.
  if (matches.size() > 1)
    throw Failure("\"" + keyId + "\" matches " + std::to_string(matches.size()) + " keys; give more of the key ID");
  return *matches.front();
}

}  // namespace qmcli
