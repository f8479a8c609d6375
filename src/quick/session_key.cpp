#include "quick/session_key.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "engine/files/crypt_processor.h"
#include "operations/outcome.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"

namespace qm::quick {

namespace {

void Show(const char* text, const char* caption, unsigned flags) {
  platform::Ui().MessageBox(nullptr, text, caption, flags);
}

void WriteSessionSetting(uint8_t value) { CQMRegistry().WriteBYTE(encreg::szBSession, value, nullptr); }

// Steps 1-3 of loading: the manager's block, or the message and false.
bool FetchBlock(KeyInfoBlock& block, SecretKind& kind) {
  if (!QueryManager()) {
    Show(kNotFoundText, "Message", MB_ICONWARNING);
    WriteSessionSetting(0);
    return false;
  }
  if (!ReadBlock(block, kind)) {
    Show(kCannotReadText, "Error", MB_ICONWARNING);
    return false;
  }
  return true;
}

}  // namespace

bool LoadSessionKey(CCryptProcessor& processor) {
  KeyInfoBlock block;
  SecretKind kind = SecretKind::None;
  if (!FetchBlock(block, kind)) return false;
  if (processor.KeyBased()) {
    // A key shorter than the cipher's would be padded with the block's
    // zeros, one longer cut: neither is the key that was set.
    const CAlgorithm& cipher = processor.Cipher();
    if (kind != SecretKind::Key || block.Length() != cipher.MaxKeyLength() + cipher.BlockSize()) {
      Show(kCannotReadText, "Error", MB_ICONWARNING);
      return false;
    }
    processor.UseKeyMaterial(block.data() + kKeyIdOffset, uint8_t(crypto::KeyKind::KeyBlock), CCryptProcessor::Salt::Keep);
    return true;
  }
  // Room for the whole secret and its zero: a passphrase cut to fit a
  // smaller buffer would give a key that the same passphrase typed in full
  // never gives again.
  uint8_t passphrase[kSecretSize + 1] = {};
  std::memcpy(passphrase, block.data() + kSecretOffset, std::min<size_t>(block.Length(), kMaxPassphrase));
  try {
    processor.UseKeyMaterial(passphrase, uint8_t(crypto::KeyKind::Passphrase), CCryptProcessor::Salt::Fresh);
  } catch (...) {
    explicit_bzero(passphrase, sizeof passphrase);
    throw;
  }
  explicit_bzero(passphrase, sizeof passphrase);
  return true;
}

bool LoadSessionKey(ops::KeyMaterial& key, SecretKind* kindOut) {
  KeyInfoBlock block;
  SecretKind kind = SecretKind::None;
  if (!FetchBlock(block, kind)) return false;
  if (kind == SecretKind::Key) {
    // The request's processing object reads a whole key and IV of the
    // configured cipher from the block: a key of another size would be
    // read past its end or cut, as the processor's own load refuses.
    CCryptProcessor configured;
    configured.SetAlgMode(CQMRegistry().GetMode());
    const CAlgorithm& cipher = configured.Cipher();
    if (block.Length() != cipher.MaxKeyLength() + cipher.BlockSize()) {
      Show(kCannotReadText, "Error", MB_ICONWARNING);
      return false;
    }
    key.kind = crypto::KeyKind::KeyBlock;
    key.bytes.Assign(block.data() + kKeyIdOffset, 16 + block.Length());
  } else {
    key.kind = crypto::KeyKind::Passphrase;
    key.bytes.Assign(block.data() + kSecretOffset, block.Length());
  }
  if (kindOut) *kindOut = kind;
  return true;
}

void OpenSessionPage(SessionPageState& state) {
  state.option = CQMRegistry().GetSession();
  state.block.Clear();
  if (!QueryManager()) {
    state.option = 0;
    WriteSessionSetting(0);
    return;
  }
  SecretKind kind = SecretKind::None;
  if (!ReadBlock(state.block, kind)) Show(kCannotReadText, "ERROR", MB_ICONERROR);
}

bool ApplySession(uint8_t option, const KeyInfoBlock& block, unsigned minutes) {
  if (option != 0 && block.Length() == 0) {
    Show(kZeroLengthText, qmmisc::szAppName, MB_ICONINFORMATION);
    return false;
  }
  const uint32_t seconds = uint32_t(minutes) * 60;
  const SecretKind kind = option == 1 ? SecretKind::Key : SecretKind::Passphrase;
  WriteSessionSetting(option);
  if (QueryManager()) {
    if (option != 0) {
      if (WriteBlock(block, kind, seconds)) return true;
      Show(kCannotWriteText, "ERROR", MB_ICONERROR);
      return false;
    }
    if (StopManager()) return true;
    Show(kCannotTerminateText, qmmisc::szAppName, 0);
    return false;
  }
  if (option == 0) return true;
  // Without a private folder there is nowhere safe for the manager's socket.
  std::string folder, why;
  if (!SessionFolder(folder, true, &why)) {
    platform::Ui().ReportFailure(nullptr, kCannotStartText, "Error", MB_ICONERROR, why);
    return false;
  }
  int error = 0;
  if (StartManager(error) == StartResult::NotStarted) {
    char text[64];
    std::snprintf(text, sizeof text, kCannotCreateProcessText, error);
    Show(text, "Error", MB_ICONERROR);
    return false;
  }
  // A manager that did not confirm within the wait is tried all the same.
  if (WriteBlock(block, kind, seconds)) return true;
  Show(kCannotStartText, "Error", MB_ICONERROR);
  return false;
}

bool StopSession() {
  if (!QueryManager()) return false;
  if (platform::Ui().MessageBox(nullptr, kStopQuestionText, qmmisc::szAppName, MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return false;
  if (StopManager()) return true;
  Show(kCannotTerminateText, qmmisc::szAppName, 0);
  return false;
}

}  // namespace qm::quick
