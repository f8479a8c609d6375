#pragma once
// A long run on the GUI thread lets the event loop turn (repaints, a Cancel
// button, a tray menu) only now and then, so the work keeps nearly all the
// time; and a bar shows a 64-bit amount on its int range.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdint>

namespace qm::ui {

class ThrottledPump {
 public:
  // At most every `everyMs`, events are handled for at most `forMs`.
  ThrottledPump(int everyMs, int forMs) : m_everyMs(everyMs), m_forMs(forMs) {}

  void operator()() {
    if (m_since.isValid() && m_since.elapsed() < m_everyMs) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, m_forMs);
    m_since.restart();
  }

 private:
  int m_everyMs, m_forMs;
  QElapsedTimer m_since;
};

// The position on a bar of `steps` steps for `done` of `total` (0 for an empty total).
inline int BarPosition(uint64_t done, uint64_t total, int steps) {
  return total ? int(double(std::min(done, total)) / double(total) * steps) : 0;
}

}  // namespace qm::ui
