#pragma once
// The options through which a command names its key and its cipher, shared
// by every command that encrypts or decrypts:
//   -k FILE                 a key file
//   --session               the session key manager's key or passphrase
//   --passphrase-file FILE  the first line of FILE
//   --passphrase-fd N       the first line read from descriptor N
//   (none of them)          a passphrase asked on the terminal
//   --code N | --algorithm NAME [--mode NAME]
// A passphrase is never taken from the command line or the environment.
#include <cstdint>
#include <string>

#include <cryptopp/secblock.h>

#include "operations/outcome.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace qmcli {

struct KeySourceOptions {
  std::string keyFile;
  std::string passphraseFile;
  int passphraseFd = -1;
  bool session = false;
};

// Adds -k/--key-file, --passphrase-file, --passphrase-fd and --session (only one of them).
void AddKeySourceOptions(CLI::App& command, KeySourceOptions& options);

// The passphrase of --passphrase-file FILE or --passphrase-fd N: the first
// line, without its line end, at most 1024 bytes. False when neither option
// was given; throws Failure when the source cannot be read.
bool ReadPassphraseOption(const std::string& file, int fd, qm::platform::Secret& passphrase);

// Key material and its kind as the library takes them, held in storage that
// is wiped when it goes away.
class KeySource {
 public:
  // Reads the chosen source; asks on the terminal when none was given
  // (twice when `confirm`). Throws Failure when no key can be had. A session
  // key about to encrypt new data with the cipher of `newDataCode` must be a
  // key of exactly that cipher's size.
  KeySource(const KeySourceOptions& options, bool confirm, uint8_t newDataCode = 0);

  const void* Material() const { return m_material.data(); }
  int32_t Kind() const { return m_kind; }
  // Puts the key into an operation's request; a key file path too long for
  // the secret's storage is lent instead, so `this` must outlive `key`.
  void CopyTo(qm::ops::KeyMaterial& key) const;

 private:
  void TakePassphrase(const char* data, size_t size);
  void TakeSessionKey(uint8_t newDataCode);

  CryptoPP::SecByteBlock m_material;
  int32_t m_kind = 0;
};

struct CipherOptions {
  std::string code;
  std::string algorithm;
  std::string mode;
};

// Adds --code, or --algorithm with --mode; `withMode` false adds --algorithm alone.
void AddCipherOptions(CLI::App& command, CipherOptions& options, bool withMode);

// The algorithm/mode code the options name; what they leave open comes from
// the "MODE" setting. Throws UsageError for an unknown name or number.
uint8_t ResolveCode(const CipherOptions& options);

// For a run in which one key and IV cover several files or entries (a key
// file, an archive): one warning line when `code`'s mode gives something
// away under such reuse, with the way to CBC. `archiveKeepsIt` when the code
// is an existing archive's, which every entry added to it keeps.
void WarnAboutSharedKeyMode(uint8_t code, bool archiveKeepsIt);

// For a passphrase being chosen (never one being checked): one warning line
// when an offline search would find it within a day. Nothing is refused.
void WarnAboutWeakPassphrase(const qm::platform::Secret& passphrase);

}  // namespace qmcli
