// PLACEHOLDER until the key and passphrase dialogs land: every question is
// cancelled, as the library's silent port answers it.
#include "ui/key_questions.h"

namespace qm::ui {

bool AskDecryptionKey(QWidget*, bool, const std::string&, ops::KeyMaterial&) { return false; }

bool AskPassphraseDialog(QWidget*, const std::string&, bool, platform::Secret&) { return false; }

ops::PKArchiveQuestions PKArchiveDialogs(QWidget*) { return {}; }

}  // namespace qm::ui
