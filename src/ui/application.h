#pragma once
// The windows of the library run inside the host's Qt application. Exports
// that show a window may be called by any program, a plain C one included,
// so the first of them makes an application when the process has none.

namespace qm::ui {

// True when a QApplication exists on return: the host's, or one made here on
// the calling thread and kept for the life of the process. False, after one
// line on standard error, when no display can be opened (no DISPLAY, no
// WAYLAND_DISPLAY and no platform asked for through QT_QPA_PLATFORM); the
// host process is never aborted.
bool EnsureApplication();

}  // namespace qm::ui
