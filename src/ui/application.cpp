#include "ui/application.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace qm::ui {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool EnsureApplication() {
  if (QApplication::instance()) return true;
  // Qt aborts the process when its platform plugin cannot connect, so the
  // one failure we can foresee is checked before it gets the chance.
  if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::fputs("qmprocs: cannot show a window: no display (set DISPLAY or WAYLAND_DISPLAY)\n",
               stderr);
    return false;
  }
  // QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "quillmark";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // kept: the host may call again at any time
  return true;
}

}  // namespace qm::ui

// What the library's window exports call first, through their bridge.
extern "C" __attribute__((visibility("default"))) int qmui_EnsureApplication() {
  return qm::ui::EnsureApplication() ? 1 : 0;
}
