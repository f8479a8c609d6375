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

// Wipes `paths` through the progress window ("Wiping...").
ops::Outcome RunWipe(const std::vector<std::string>& paths);

}  // namespace qm::ui
