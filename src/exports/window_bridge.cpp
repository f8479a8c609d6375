#include "exports/window_bridge.h"

#include "platform/paths.h"
#include "platform/ui_port.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace qm::exports {
namespace {

void* LoadWindows() {
  Dl_info self{};
  std::string beside;
  // Beside this library first: a build tree or a private install finds its
  // own windows, not another version's found on the loader's path.
  if (dladdr(reinterpret_cast<void*>(&WindowSymbol), &self) && self.dli_fname) {
    const std::string path = self.dli_fname;
    if (path.find('/') != std::string::npos) {
      beside = qm::platform::JoinPath(qm::platform::FolderPart(path), QM_UI_LIBRARY);
      if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_GLOBAL)) return handle;
    }
  }
  if (void* handle = dlopen(QM_UI_LIBRARY, RTLD_NOW | RTLD_GLOBAL)) return handle;
  std::fprintf(stderr, "qmprocs: cannot show a window: %s\n", dlerror());
  return nullptr;
}

}  // namespace

void* WindowSymbol(const char* name) {
  static std::once_flag once;
  static void* handle = nullptr;
  std::call_once(once, [] { handle = LoadWindows(); });
  if (!handle) return nullptr;
  void* symbol = dlsym(handle, name);
  if (!symbol) std::fprintf(stderr, "qmprocs: cannot show a window: %s is missing\n", name);
  return symbol;
}

bool WindowsAvailable() {
  using Call = int (*)();
  auto ensure = reinterpret_cast<Call>(WindowSymbol("qmui_EnsureApplication"));
  if (!ensure || ensure() == 0) return false;
  // A host that installed no questions of its own (a C program calling an
  // export) gets the windows' message boxes and dialogs, not silence.
  if (!platform::HasHostUi()) {
    using Install = void (*)();
    if (auto install = reinterpret_cast<Install>(WindowSymbol("qmui_InstallUi"))) install();
  }
  return true;
}

}  // namespace qm::exports
