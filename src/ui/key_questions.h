#pragma once
// The secret questions the windows answer for the operations: shown through
// the key and passphrase dialogs, always on the GUI thread, modal to
// `owner` (may be null).
#include <memory>
#include <string>

#include "operations/file_operations.h"
#include "operations/pk_archive_ops.h"
#include "platform/secret.h"

class QWidget;

namespace qm::ops {
class ConfiguredKey;
}

namespace qm::ui {

// The decryption's key question (a DecryptRequest's askKey): the passphrase
// dialog when `keyBased` is false, else the decrypt-key dialog for
// `firstPath`. Fills `key` and returns true after OK.
bool AskDecryptionKey(QWidget* owner, bool keyBased, const std::string& firstPath,
                      ops::KeyMaterial& key);

// The one key of a window that asks for its key more than once (the Encrypt
// dialog's key button). Every question opens on what was set before, so a
// user who confirms keeps the key that was saved to a key file; Cancel
// leaves the key as it was.
class HeldKey {
 public:
  HeldKey();
  ~HeldKey();
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;

  // The encryption-key dialog for the configured cipher when `keyBased`,
  // else the new-passphrase dialog. `key` is what the window holds (empty
  // when it holds nothing; a key given by the caller is shown as the key the
  // user set). True after OK, with `key` replaced by what the user set;
  // after Cancel `key` and the held key are untouched.
  bool Ask(QWidget* owner, bool keyBased, ops::KeyMaterial& key);

 private:
  bool AskKey(QWidget* owner, ops::KeyMaterial& key);
  bool AskPassphrase(QWidget* owner, ops::KeyMaterial& key);

  std::unique_ptr<ops::ConfiguredKey> m_key;
};

// The UI port's generic passphrase question: the new-passphrase dialog when
// `confirm`, else the passphrase dialog. `passphrase` is untouched on Cancel.
bool AskPassphraseDialog(QWidget* owner, const std::string& prompt, bool confirm,
                         platform::Secret& passphrase);

// The public-key archive's two questions, through their dialogs.
ops::PKArchiveQuestions PKArchiveDialogs(QWidget* owner);

}  // namespace qm::ui
