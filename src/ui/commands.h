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

// Before a decryption asks for anything: a public-key archive first in the
// list opens in the archive window; a list holding files that nothing
// opens (not encrypted, damaged, or another's public-key archive) is refused
// in one box that names each. True when either happened.
bool OpenedOtherwise(const std::vector<std::string>& paths);

// Wipes what `paths` come to through the progress window ("Wiping..."),
// once the user said yes through the UI port to the wipe and to each file
// with other names; what was left out is shown after the run, a path that
// names nothing instead of it.
ops::Outcome RunWipe(const std::vector<std::string>& paths);

}  // namespace qm::ui
