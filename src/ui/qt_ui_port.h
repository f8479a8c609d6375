#pragma once
// The library's questions on Qt: message boxes, file and folder dialogs,
// the passphrase dialogs, help pages in the desktop's browser and the
// confirm-replace dialog. Every question is shown on the GUI thread; one
// asked from another thread waits there until it is answered.
#include "platform/ui_port.h"

class QWidget;
class QWindow;

namespace qm::ui {

class QtUi final : public platform::UiPort {
 public:
  int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                 unsigned flags) override;
  bool SaveAs(HWND owner, const platform::FileDialogRequest& request, std::string& path) override;
  bool OpenFile(HWND owner, const platform::FileDialogRequest& request, std::string& path) override;
  bool BrowseFolder(HWND owner, const std::string& title, std::string& folder) override;
  bool AskPassphrase(const std::string& prompt, bool confirm, platform::Secret& passphrase) override;
  void ShowHelp(const std::string& page) override;
  bool ConfirmReplace(const std::string& name, const platform::FileFacts& existing,
                      const platform::FileFacts& incoming) override;
  bool ShowPreferences(HWND owner, int startPage) override;
  // On X11 the host's window, found by its id, becomes the transient parent
  // of every top-level window shown until the owner is cleared. Offscreen
  // and on Wayland a window of another program cannot be named, so the
  // windows open unparented there.
  void SetOwner(HWND owner) override;
  // The same with a window of this process (null clears it).
  void SetOwnerWindow(QWindow* owner);
  QWindow* OwnerWindow() const;
};

// The one Qt port of the process.
QtUi& QtPort();
// Installs the Qt port as the library's UI port.
void InstallQtUi();

// The window a question is shown over: the active modal window, else the
// active window, else none.
QWidget* QuestionOwner();

}  // namespace qm::ui
