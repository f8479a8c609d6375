#pragma once
// A window as the engine sees it: something that takes messages. The progress
// block carries pointers to these; each user interface (Qt, console, scripted)
// supplies its own kinds.
#include <cstdint>
#include <string>

namespace qm::platform {

class Window {
 public:
  virtual ~Window() = default;
  // WM_SETTEXT passes the text through lParam as a const char*.
  virtual intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
  // The shell's path-fitting setter: shows a path in control `id` of this
  // dialog, shortened with an ellipsis to fit the control's width.
  virtual void SetPathText(int id, const std::string& path) { (void)id; (void)path; }
  // The system's own id of the window behind this handle (an X11 window),
  // so that windows the library opens can stay above it; 0 when it has none.
  virtual uintptr_t NativeId() const { return 0; }
};

}  // namespace qm::platform

using HWND = qm::platform::Window*;
