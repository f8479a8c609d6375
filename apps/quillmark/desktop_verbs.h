#pragma once
// The desktop program's commands that are not the dispatcher's: the key
// generation wizard, an archive's window, what a key file is and the key
// manager. Each runs
// inside the program's application and returns the exit status.
#include <string>

namespace quillmark {

// The wizard through export 13: 0 after Finish, 1 after Cancel.
int KeyWizard();
// The archive window (the handler of archives): 0 once it was shown, 1 when
// the archive was not unlocked.
int OpenArchive(const std::string& archive);
// What the key file is, in a message box that never shows its key: 0 for a
// key file, 1 for anything else.
int KeyInfo(const std::string& path);
// The key manager, offering the armored public keys of `importPath` (when
// not empty) for import: 0 once it was closed.
int ManageKeys(const std::string& importPath);

}  // namespace quillmark
