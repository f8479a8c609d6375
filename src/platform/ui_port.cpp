#include "platform/ui_port.h"

#include <atomic>

#include "platform/console_ui.h"

namespace qm::platform {

namespace {

std::atomic<UiPort*> g_port{nullptr};

UiPort& DefaultPort() {
  // Until a host installs its own port nobody is there to answer, so every
  // question takes its safe choice and its text still reaches stderr.
  static ConsoleUi port(false);
  return port;
}

}  // namespace

int SafeAnswer(unsigned flags) {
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

UiPort* SetUi(UiPort* port) {
  UiPort* previous = g_port.exchange(port);
  return previous ? previous : &DefaultPort();
}

}  // namespace qm::platform
