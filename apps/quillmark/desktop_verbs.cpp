/*
 * Runs the desktop program's own verbs: each one hands off to a wizard, a window or a message box
 * and turns the result into an exit status. KeyInfo reads a key file's facts and shows a
 * description of them.
 */
#include "desktop_verbs.h"

#include "crypto/key_files.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "qmprocs/qmprocs.h"
#include "ui/archive_window.h"
#include "ui/key_manager.h"

namespace quillmark {

// A wizard result of 1 becomes status 0; any other result becomes 1.
int KeyWizard() { return QMKeyWizard() == 1 ? 0 : 1; }

int OpenArchive(const std::string& archive) { return qm::ui::RunArchiveWindow(archive); }

int ManageKeys(const std::string& importPath) { return qm::ui::RunKeyManager(importPath); }

int KeyInfo(const std::string& path) {
  qm::crypto::KeyFileFacts facts;
  const std::string name = qm::platform::FileNamePart(path);
  if (!qm::crypto::ReadKeyFileFacts(path, facts)) {
    qm::platform::Ui().MessageBox(nullptr, name + " cannot be read as a key file.", qmmisc::szAppName,
                                  MB_OK | MB_ICONWARNING);
    return 1;
  }
  // A file that reads but lists no algorithm gets a warning icon and status 1.
  const bool keyFile = !facts.algorithms.empty();
  qm::platform::Ui().MessageBox(nullptr, qm::crypto::DescribeKeyFile(name, facts), qmmisc::szAppName,
                                MB_OK | (keyFile ? MB_ICONINFORMATION : MB_ICONWARNING));
  return keyFile ? 0 : 1;
}

}  // namespace quillmark
