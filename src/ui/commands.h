#pragma once
// The commands of the dispatcher that show windows: decrypting a list and
// wiping a list, each through the progress window.
#include <string>
#include <vector>

#include "operations/file_operations.h"
#include "operations/outcome.h"

namespace qm::ui {

// Decrypts `paths` beside themselves through the progress window ("Decrypting...");
// `askKey` opens the first file.
ops::Outcome RunDecrypt(const std::vector<std::string>& paths, const ops::KeyQuestion& askKey);

// Wipes what `paths` come to through the progress window ("Wiping..."),
// once the user said yes through the UI port to the wipe and to each file
// with other names; what was left out is shown after the run, a path that
// names nothing instead of it.
ops::Outcome RunWipe(const std::vector<std::string>& paths);

}  // namespace qm::ui
