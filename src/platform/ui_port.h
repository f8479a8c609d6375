#pragma once
// The one seam through which the library asks anything of a screen. The host
// program installs its implementation (Qt, the command line's console port, or
// a scripted stand-in in tests); engine code talks only to this interface.
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/secret.h"
#include "platform/window.h"
#include "platform/win_types.h"

namespace qm::platform {

struct FileFilter {
  std::string description;  // "Quillmark key files (*.qmk)"
  std::string pattern;      // "*.qmk"
};

struct FileDialogRequest {
  std::string title;
  std::string initialPath;  // folder or file name to start from
  std::vector<FileFilter> filters;
  int selectedFilter = 0;   // index into filters
  std::string defaultExtension;
  bool mustExist = false;   // open dialogs: the file or folder must exist
  bool confirmOverwrite = false;
};

// What a confirm-replace question shows about each file.
struct FileFacts {
  std::string path;
  uint64_t size = 0;
  FILETIME lastWrite;
};

class QM_API UiPort {
 public:
  virtual ~UiPort() = default;

  // Returns IDOK, IDCANCEL, IDYES or IDNO.
  virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                         unsigned flags) = 0;
  // A file failure of the library's, in its own text; `code` is its helper
  // code and `systemError` the system's last error when it was raised. A
  // port may add that cause; the default shows the text alone.
  virtual int ReportFileFailure(HWND owner, const std::string& text, const std::string& caption, unsigned flags,
                                int code, int systemError);
  // A failure of the library's, in its own text, and why it happened in
  // plain words (`cause`, e.g. which folder is wrong). A port may add the
  // cause; the default shows the text alone.
  virtual int ReportFailure(HWND owner, const std::string& text, const std::string& caption, unsigned flags,
                            const std::string& cause);
  // Each returns false when the user cancelled; `path` is in and out.
  virtual bool SaveAs(HWND owner, const FileDialogRequest& request, std::string& path) = 0;
  virtual bool OpenFile(HWND owner, const FileDialogRequest& request, std::string& path) = 0;
  virtual bool BrowseFolder(HWND owner, const std::string& title, std::string& folder) = 0;
  // Asks for a secret without showing it (typed twice when `confirm`); false
  // when cancelled, and `passphrase` is then left as it was.
  virtual bool AskPassphrase(const std::string& prompt, bool confirm, Secret& passphrase) = 0;
  // Opens a help page given by its relative path ("/qmhelp/prefgen.htm").
  virtual void ShowHelp(const std::string& page) = 0;
  // Whether `incoming` takes the place of the archived `existing`, both
  // named `name`. A port without a dialog of its own asks in a Yes/No box
  // (caption "Confirm File Replace") that describes both files.
  virtual bool ConfirmReplace(const std::string& name, const FileFacts& existing,
                              const FileFacts& incoming);
  // Shows the "Preferences" sheet at `startPage` (0-6), as Quick Encrypt does
  // when its destination is missing; true after OK. A port without windows
  // shows nothing and returns false.
  virtual bool ShowPreferences(HWND owner, int startPage);
  // The host's window that the windows shown from now on belong to (Proc's
  // owner), or null again when the command ends. A port without windows
  // ignores it.
  virtual void SetOwner(HWND owner);
};

// The answer a message box of `flags` gets when nobody can be asked: No for
// Yes/No, Cancel for anything with Cancel, OK for an OK-only box.
QM_API int SafeAnswer(unsigned flags);

// The port in use. Hosts install theirs at start; until then a silent port is
// in place: every message box gets SafeAnswer(flags), every dialog and secret
// question is cancelled, and nothing is shown.
QM_API UiPort& Ui();
// Installs `port` (not owned) and returns the previous one; null restores the default.
QM_API UiPort* SetUi(UiPort* port);
// True while a port other than the silent default is installed.
bool HasHostUi();

// Installs a port for the length of a scope and puts the previous one back.
class ScopedUi {
 public:
  explicit ScopedUi(UiPort& port) : m_previous(SetUi(&port)) {}
  ~ScopedUi() { SetUi(m_previous); }
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  UiPort* m_previous;
};

}  // namespace qm::platform
