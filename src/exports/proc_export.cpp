// Proc, by name: the file manager's commands on a selection.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "config/first_run.h"
#include "exports/export_table.h"
#include "exports/window_bridge.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "qmprocs/qmprocs.h"

extern char** environ;

namespace qm::exports {
namespace {

constexpr int kNothingToDo = 1;
constexpr int kWipeDeclined = 2;

enum Command : int {
  kEncrypt = 0,
  kEncryptWithKey = 1,
  kDecrypt = 2,
  kWipe = 3,
  kPreferences = 6,
  kQuickFirst = 7,
  kQuickLast = 23
};

// The desktop's opener gets the archive as one argument of its own: no
// shell ever reads the name. It is not waited for, as the program it starts
// may stay open; a thread of its own collects it when it ends.
void OpenWithDesktop(const std::string& path) {
  char opener[] = "xdg-open";
  std::string argument = path;
  char* argv[] = {opener, argument.data(), nullptr};
  pid_t child = 0;
  const int error = posix_spawnp(&child, opener, nullptr, nullptr, argv, environ);
  if (error != 0) {
    platform::Ui().MessageBox(nullptr, "Cannot open " + path + ": no program to open it was found.",
                              qmmisc::szAppName, MB_ICONERROR);
    return;
  }
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Calls the windows' command `name` with the list.
void RunWindows(const char* name, const CStringArray& files) {
  using Command = void (*)(const CStringArray*);
  auto command = reinterpret_cast<Command>(WindowSymbol(name));
  if (command) command(&files);
}

// The same for the commands that also need their number.
void RunWindows(const char* name, const CStringArray& files, int number) {
  using Command = void (*)(const CStringArray*, int);
  auto command = reinterpret_cast<Command>(WindowSymbol(name));
  if (command) command(&files, number);
}

// The host's window owns the command's windows while it runs. Set once the
// windows' library is loaded, which may install the port that shows them.
class OwnerScope {
 public:
  explicit OwnerScope(HWND owner) { platform::Ui().SetOwner(owner); }
  ~OwnerScope() { platform::Ui().SetOwner(nullptr); }
  OwnerScope(const OwnerScope&) = delete;
  OwnerScope& operator=(const OwnerScope&) = delete;
};

}  // namespace
}  // namespace qm::exports

extern "C" __attribute__((visibility("default"))) int Proc(const CStringArray* files, int command,
                                                           HWND owner) {
  using namespace qm::exports;
  if (qm::config::RunFirstRunSetup()) return 0;
  const CStringArray list = files ? *files : CStringArray();
  if (list.empty() && command != kPreferences) return kNothingToDo;
  int result = 0;
  // Outside the guard, so that a failure it reports is shown over the owner too.
  std::optional<OwnerScope> owned;
  auto windows = [&] {
    if (!WindowsAvailable()) return false;
    if (!owned) owned.emplace(owner);
    return true;
  };
  qm::frame::GuardFormA(PolicyOf<&Proc>(), [&] {
    if ((command >= kQuickFirst && command <= kQuickLast) || command < 0) {
      if (windows()) RunWindows("qmui_Quick", list, command);
      return;
    }
    switch (command) {
      case kEncrypt:
      case kEncryptWithKey:
        if (windows()) RunWindows("qmui_Encrypt", list, command);
        return;
      case kDecrypt:
        if (qmmisc::GetFileKind(list.front().c_str()) == qmmisc::kArchiveFile) {
          OpenWithDesktop(list.front());
          return;
        }
        if (windows()) RunWindows("qmui_Decrypt", list);
        return;
      case kWipe: {
        // The wipe's questions name what the list comes to (a folder's
        // files among them), so the windows' command asks them.
        using Wipe = int (*)(const CStringArray*);
        if (!windows()) return;
        if (auto wipe = reinterpret_cast<Wipe>(WindowSymbol("qmui_Wipe")); wipe && wipe(&list)) result = kWipeDeclined;
        return;
      }
      case kPreferences: {
        if (!windows()) return;
        using Sheet = int (*)(int);
        if (auto sheet = reinterpret_cast<Sheet>(WindowSymbol("qmui_Preferences"))) sheet(0);
        return;
      }
      default:
        return;
    }
  });
  return result;
}
