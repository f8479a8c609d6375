#pragma once
// The encrypt commands as the dispatcher runs them.
#include <string>
#include <vector>

namespace qm::ui {

// Whether a run in `keyMode` (0 passphrase, 1 key material) takes the
// session key, by the "SESSION" setting (1 a key, 2 a passphrase).
bool UsesSessionKey(int keyMode, unsigned char session);

// Runs the Encrypt dialog over `paths` with the session key loaded when the
// setting says so; the dialog's result (QDialog::Accepted after a completed
// encryption).
int RunEncrypt(const std::vector<std::string>& paths, int keyMode);

}  // namespace qm::ui
