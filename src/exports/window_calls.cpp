// Window handles for hosts outside the tree: the progress block names
// windows by HWND, whose class is internal, so a host hands in plain calls
// and gets a window that forwards the block's messages to them.
#include <string>

#include "platform/win_types.h"
#include "platform/window.h"
#include "qmprocs/qmprocs.h"

namespace {

class CallsWindow final : public qm::platform::Window {
 public:
  explicit CallsWindow(const QMWindowCalls& calls) : m_calls(calls) {}

  intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) override {
    switch (message) {
      case PBM_SETRANGE32:
        if (m_calls.setRange) m_calls.setRange(m_calls.context, uint32_t(lParam));
        return 0;
      case PBM_DELTAPOS:
        if (m_calls.step) m_calls.step(m_calls.context, uint32_t(wParam));
        return 0;
      case WM_SETTEXT:
        if (m_calls.setText) m_calls.setText(m_calls.context, reinterpret_cast<const char*>(lParam));
        return 1;
      default:
        return 0;
    }
  }

  void SetPathText(int id, const std::string& path) override {
    if (m_calls.setPathText)
      m_calls.setPathText(m_calls.context, int32_t(id), path.c_str());
    else if (m_calls.setText)
      m_calls.setText(m_calls.context, path.c_str());
  }

  uintptr_t NativeId() const override { return m_calls.nativeWindow; }

 private:
  QMWindowCalls m_calls;
};

}  // namespace

extern "C" HWND QMWindowFromCalls(const QMWindowCalls* calls) {
  if (!calls) return nullptr;
  return new CallsWindow(*calls);
}

extern "C" void QMWindowRelease(HWND window) { delete window; }
