#pragma once
// The secret questions the windows answer for the operations: shown through
// the key and passphrase dialogs, always on the GUI thread, modal to
// `owner` (may be null).
#include <string>

#include "operations/file_operations.h"
#include "operations/pk_archive_ops.h"
#include "platform/secret.h"

class QWidget;

namespace qm::ui {

// The decryption's key question (a DecryptRequest's askKey): the passphrase
// dialog when `keyBased` is false, else the decrypt-key dialog for
// `firstPath`. Fills `key` and returns true after OK.
bool AskDecryptionKey(QWidget* owner, bool keyBased, const std::string& firstPath,
                      ops::KeyMaterial& key);

// The key an encryption uses: the encryption-key dialog for the configured
// cipher; fills `key` with a key block and returns true after OK.
bool AskEncryptionKey(QWidget* owner, ops::KeyMaterial& key);

// The UI port's generic passphrase question: the new-passphrase dialog when
// `confirm`, else the passphrase dialog. `passphrase` is untouched on Cancel.
bool AskPassphraseDialog(QWidget* owner, const std::string& prompt, bool confirm,
                         platform::Secret& passphrase);

// The public-key archive's two questions, through their dialogs.
ops::PKArchiveQuestions PKArchiveDialogs(QWidget* owner);

}  // namespace qm::ui
