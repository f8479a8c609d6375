/*
 * Keeps the installed UI port in one atomic pointer and falls back to a silent port while none is
 * installed, so Ui() always returns a usable port. SetUi swaps the pointer and returns the
 * previous port, giving the silent one in place of null, which lets ScopedUi restore exactly what
 * it found. The base class's optional methods end in MessageBox, so a port that implements only
 * the pure methods still answers replace questions and failure reports.
 */
#include "platform/ui_port.h"

#include <atomic>

#include "platform/file.h"
#include "platform/number_format.h"

namespace qm::platform {

namespace {

// Both null and the silent port's address mean that no host port is installed. ScopedUi can store
// the silent port's address here when it restores what SetUi returned, which is why HasHostUi
// checks for both.
std::atomic<UiPort*> g_port{nullptr};

// Until a host installs its own port nobody is there to answer: every
// question takes its safe choice, every dialog is cancelled, and nothing is
// printed, as a library has no screen of its own.
class SilentUi final : public UiPort {
 public:
  int MessageBox(HWND, const std::string&, const std::string&, unsigned flags) override {
    return SafeAnswer(flags);
  }
  bool SaveAs(HWND, const FileDialogRequest&, std::string&) override { return false; }
  bool OpenFile(HWND, const FileDialogRequest&, std::string&) override { return false; }
  bool BrowseFolder(HWND, const std::string&, std::string&) override { return false; }
  bool AskPassphrase(const std::string&, bool, Secret&) override { return false; }
  void ShowHelp(const std::string&) override {}
};

// A function-local static is built on first use and keeps one address for every call, which the
// comparison in HasHostUi relies on.
UiPort& DefaultPort() {
  static SilentUi port;
  return port;
}

}  // namespace

bool UiPort::ConfirmReplace(const std::string& name, const FileFacts& existing,
                            const FileFacts& incoming) {
  auto describe = [](const FileFacts& file) {
    return GroupedNumber(file.size) + " bytes\nmodified on " +
           FormatFileTime(file.lastWrite, "%x %X", true);
  };
  const std::string text = "Archive already contains a file named\n" + name +
                           "\n\nWould you like to replace the existing file\n" + describe(existing) +
                           "\n\nWith this one?\n" + describe(incoming);
  // MB_DEFBUTTON2 makes No the default button, and SafeAnswer gives IDNO for a silent port, so the
  // archived file stays unless someone answers Yes.
  return MessageBox(nullptr, text, "Confirm File Replace", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool UiPort::ShowPreferences(HWND, int) { return false; }

void UiPort::SetOwner(HWND) {}

int UiPort::ReportFileFailure(HWND owner, const std::string& text, const std::string& caption, unsigned flags, int,
                              int) {
  return MessageBox(owner, text, caption, flags);
}

int UiPort::ReportFailure(HWND owner, const std::string& text, const std::string& caption, unsigned flags,
                          const std::string&) {
  return MessageBox(owner, text, caption, flags);
}

int SafeAnswer(unsigned flags) {
  // Only the button-type bits count. For example, MB_YESNO | MB_ICONQUESTION (0x24) masks to 0x4
  // and gets IDNO, while MB_OKCANCEL and MB_YESNOCANCEL fall to IDCANCEL.
  switch (flags & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
  }
}

UiPort& Ui() {
  UiPort* port = g_port.load();
  return port ? *port : DefaultPort();
}

bool HasHostUi() {
  UiPort* port = g_port.load();
  return port && port != &DefaultPort();
}

UiPort* SetUi(UiPort* port) {
  UiPort* previous = g_port.exchange(port);
  return previous ? previous : &DefaultPort();
}

}  // namespace qm::platform
