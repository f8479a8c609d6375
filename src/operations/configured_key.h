#pragma once
// The key a key window lets the user set: a key object whose cipher is set up
// as the settings say, or as an encrypted file says, so the window shows the
// key geometry that fits; what the user set comes back in the layouts the
// requests and the key-information block take. The windows never set up a
// processing object of their own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "operations/outcome.h"
#include "platform/api.h"
#include "platform/secret.h"

class CCryptProcessor;
class CSymKey;

namespace qm::ops {

class QM_API ConfiguredKey {
 public:
  // Empty, with no cipher until FollowSettings or FollowFile.
  ConfiguredKey();
  ~ConfiguredKey();
  ConfiguredKey(const ConfiguredKey&) = delete;
  ConfiguredKey& operator=(const ConfiguredKey&) = delete;

  // The cipher of the "MODE" setting, when it is not the one already set up.
  // Key bytes fit the cipher they were made for only, so with `dropKeyBytes`
  // a change of cipher empties the key; a passphrase makes a key for
  // whichever cipher it is given to and may stay. Throws for a setting that
  // names no cipher.
  void FollowSettings(bool dropKeyBytes = true);
  // The cipher of the first entry of the encrypted file `path`. Throws code
  // 1 or 6 when its header cannot be read, and the cipher stays as it was.
  void FollowFile(const std::string& path);

  // The key object the dialogs fill.
  CSymKey& Key();
  const CSymKey& Key() const;

  // Sets the key from a request's key material when it is a key block of
  // the cipher; false, the key untouched, for anything else.
  bool Preset(const KeyMaterial& key);
  // Sets the key from a key-information block's secret (key bytes and IV,
  // `length` long) and its key ID; false, the key untouched, when the length
  // cannot be a key and IV of the cipher.
  bool PresetPacked(const uint8_t* keyId, const uint8_t* secret, size_t length);
  // Sets the key from the first `length` characters of a passphrase, as the
  // key object holds one (at most 299 characters).
  void PresetPassphrase(const uint8_t* text, size_t length);

  // The key as a request's key material: a key block that always carries the
  // cipher's longest key (a shorter key is followed by zeros).
  void TakeKeyBlock(KeyMaterial& key) const;
  // The key as a key-information block's secret: key bytes and IV, as long
  // as the key is. Its key ID is Key().GetKeyIDStr().
  void TakePacked(platform::Secret& secret) const;

 private:
  std::unique_ptr<CCryptProcessor> m_processor;
};

}  // namespace qm::ops
