/*
 * Wraps a crypt processor it owns, so the key a key window edits takes the cipher named by the
 * settings or by an encrypted file, and converts that key to and from the padded and packed
 * key-block layouts. Every Preset and Take call goes through Key(), which is the processor's own
 * key object, so FollowSettings or FollowFile should run first to give it the right cipher.
 */
#include "operations/configured_key.h"

#include <algorithm>
#include <cstring>

#include "config/qm_registry.h"
#include "crypto/key_block.h"
#include "engine/files/crypt_processor.h"
#include "engine/format/entry_probes.h"

namespace qm::ops {

using crypto::KeyBlockLayout;

ConfiguredKey::ConfiguredKey() : m_processor(std::make_unique<CCryptProcessor>()) {}

ConfiguredKey::~ConfiguredKey() = default;

void ConfiguredKey::FollowSettings(bool dropKeyBytes) {
  // When the registry's mode already matches, nothing is reloaded and the current key bytes
  // survive.
  if (m_processor->AlgMode() == CQMRegistry().GetMode()) return;
  m_processor->LoadSettings();
  // The reset happens only on a real change of cipher; a caller keeping a passphrase passes false.
  if (dropKeyBytes) m_processor->Key().Reset();
}

void ConfiguredKey::FollowFile(const std::string& path) { m_processor->SetAlgMode(engine::ReadAlgModeOfFile(path)); }

CSymKey& ConfiguredKey::Key() { return m_processor->Key(); }

const CSymKey& ConfiguredKey::Key() const { return m_processor->Key(); }

bool ConfiguredKey::Preset(const KeyMaterial& key) {
  if (!crypto::IsKeyBlock(key.kind)) return false;
  // The padded layout is the one TakeKeyBlock writes, so a key block taken here can be preset
  // again unchanged.
  return crypto::DecodeKeyBlock(Key(), KeyBlockLayout::Padded, key.bytes.data(), key.bytes.size());
}

bool ConfiguredKey::PresetPacked(const uint8_t* keyId, const uint8_t* secret, size_t length) {
  return crypto::DecodeKeyBlock(Key(), KeyBlockLayout::Packed, secret, length, keyId);
}

void ConfiguredKey::PresetPassphrase(const uint8_t* text, size_t length) {
  // The rest of the field stays zero, so the text always ends.
  char passphrase[CSymKey::kPasswordSize] = {};
  // At most size minus one bytes are copied, so a longer text is cut short and the last byte stays
  // zero as the terminator.
  std::memcpy(passphrase, text, std::min(length, sizeof passphrase - 1));
  try {
    Key().GenerateKeyFromPassword(passphrase, 0);
  } catch (...) {
    // The stack copy is wiped on the throwing path too, before the exception goes on.
    explicit_bzero(passphrase, sizeof passphrase);
    throw;
  }
  explicit_bzero(passphrase, sizeof passphrase);
}

void ConfiguredKey::TakeKeyBlock(KeyMaterial& key) const {
  platform::Secret block;
  // The block is built in a Secret, then copied; the kind is set to KeyBlock so Preset accepts it
  // back.
  crypto::EncodeKeyBlock(Key(), KeyBlockLayout::Padded, block);
  key.kind = crypto::KeyKind::KeyBlock;
  key.bytes.CopyFrom(block);
}

void ConfiguredKey::TakePacked(platform::Secret& secret) const {
  crypto::EncodeKeyBlock(Key(), KeyBlockLayout::Packed, secret);
}

}  // namespace qm::ops
