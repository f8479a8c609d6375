#pragma once
// What a piece of key material is. The exports take the kind as a number:
// 0 and 1 are named here, and every other value means a key block in memory,
// so a KeyKind may hold any byte (KeyKind(7) is a key block too).
#include <cstdint>

namespace qm::crypto {

enum class KeyKind : uint8_t {
  Passphrase = 0,  // a zero-terminated passphrase
  KeyFile = 1,     // the zero-terminated path of a key file (.qmk)
  KeyBlock = 2,    // key ID (16 bytes), key bytes, IV bytes
};

inline bool IsPassphrase(KeyKind kind) { return kind == KeyKind::Passphrase; }
inline bool IsKeyFile(KeyKind kind) { return kind == KeyKind::KeyFile; }
inline bool IsKeyBlock(KeyKind kind) { return !IsPassphrase(kind) && !IsKeyFile(kind); }

// The passphrase dialogs' words for an empty new passphrase or password; a
// new secret is refused with them wherever it comes from.
constexpr char kEnterPasswordText[] = "Enter password.";

}  // namespace qm::crypto
