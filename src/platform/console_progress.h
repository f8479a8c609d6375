#pragma once
// The progress block's windows for the command line: a one-line bar on a
// terminal, and a label whose text rides in that line.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/window.h"

namespace qm::platform {

// `text` with control characters made harmless for a terminal: carriage
// returns dropped, line feeds and tabs kept, the rest shown as '?'. File
// names come from outside and must not be able to steer the terminal.
std::string PrintableText(const std::string& text);

class ConsoleProgressBar : public Window {
 public:
  // Draws on `fd` only when it is a terminal.
  explicit ConsoleProgressBar(int fd = 2);
  ~ConsoleProgressBar() override;
  ConsoleProgressBar(const ConsoleProgressBar&) = delete;
  ConsoleProgressBar& operator=(const ConsoleProgressBar&) = delete;

  // PBM_SETRANGE32 (wParam low, lParam high; the position returns to low)
  // and PBM_DELTAPOS (returns the previous position).
  intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) override;
  void SetLabel(const std::string& text);
  // Ends the bar's line when anything was drawn.
  void Finish();

  uint64_t Position() const { return m_position - m_low; }

 private:
  int Percent() const;
  void Draw(bool force);
  std::string Line() const;

  int m_fd;
  bool m_enabled;
  bool m_drawn = false;
  uint64_t m_low = 0, m_high = 0, m_position = 0;
  int m_lastPercent = -1;
  std::chrono::steady_clock::time_point m_lastDraw;
  std::string m_label;
};

// Keeps the text it is given (WM_SETTEXT or the path setter) and shows it in
// the bar's line when there is a bar.
class ConsoleLabel : public Window {
 public:
  explicit ConsoleLabel(ConsoleProgressBar* bar = nullptr) : m_bar(bar) {}
  intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) override;
  void SetPathText(int id, const std::string& path) override;
  const std::string& Text() const { return m_text; }

 private:
  void Show(const std::string& text);

  ConsoleProgressBar* m_bar;
  std::string m_text;
};

}  // namespace qm::platform
