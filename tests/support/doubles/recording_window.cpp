/*
 * Records each message sent to the window and keeps copies of the texts, so tests can count and
 * sum by message kind afterwards.
 */
#include "support/doubles/recording_window.h"

#include "platform/win_types.h"

namespace qm::platform {

// The WM_SETTEXT text is copied during the call, with a null becoming empty, because lParam is
// valid only then. That message returns 1, and every other returns 0.
intptr_t RecordingWindow::Send(unsigned message, uintptr_t wParam, intptr_t lParam) {
  m_messages.push_back({message, wParam, lParam});
  if (message == WM_SETTEXT) {
    const char* text = reinterpret_cast<const char*>(lParam);
    m_texts.emplace_back(text ? text : "");
    return 1;
  }
  return 0;
}

void RecordingWindow::SetPathText(int id, const std::string& path) {
  m_pathId = id;
  m_pathText = path;
}

size_t RecordingWindow::Count(unsigned message) const {
  size_t count = 0;
  for (const Message& m : m_messages) count += m.message == message ? 1 : 0;
  return count;
}

uint64_t RecordingWindow::SumOfWParams(unsigned message) const {
  uint64_t sum = 0;
  for (const Message& m : m_messages)
    if (m.message == message) sum += m.wParam;
  return sum;
}

void RecordingWindow::Clear() {
  m_messages.clear();
  m_texts.clear();
  m_pathText.clear();
  m_pathId = 0;
}

}  // namespace qm::platform
