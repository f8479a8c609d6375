#pragma once
// The command line's progress display: a one-line bar on a terminal, and a
// label whose text rides in that line. Both are also windows, so that they
// can stand in a C progress block.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/window.h"

namespace qm::console {

// The one way outside text (an entry's name, a file name, a key's user
// name) reaches the terminal: every control byte, line feeds included, and
// every byte that is not valid UTF-8 shown as a visible escape ("\x1b",
// "\n"), so a name can neither steer the terminal nor fake a line.
std::string PrintableText(const std::string& text);
// The same for a message of several lines, which may hold such names: its
// line feeds stay.
std::string PrintableLines(const std::string& text);

class ConsoleProgressBar : public qm::platform::Window {
 public:
  // Draws on `fd` only when it is a terminal.
  explicit ConsoleProgressBar(int fd = 2);
  ~ConsoleProgressBar() override;
  ConsoleProgressBar(const ConsoleProgressBar&) = delete;
  ConsoleProgressBar& operator=(const ConsoleProgressBar&) = delete;

  // PBM_SETRANGE32 (wParam low, lParam high; the position returns to low)
  // and PBM_DELTAPOS (returns the previous position).
  intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) override;
  // The same in 64 bits: a range of `total` from 0, and a move by `amount`
  // that stops at the end (returns the previous position).
  void SetRange(uint64_t total);
  uint64_t Step(uint64_t amount);
  void SetLabel(const std::string& text);
  // Moves to the end of the range: a run that ended well shows 100 % even
  // where its steps (headers, compression) did not add up to the range.
  void Complete();
  // Ends the bar's line when anything was drawn.
  void Finish();

  uint64_t Position() const { return m_position - m_low; }

 private:
  void SetBounds(uint64_t low, uint64_t high);
  uint64_t Move(uint64_t amount);  // returns the previous position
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
class ConsoleLabel : public qm::platform::Window {
 public:
  explicit ConsoleLabel(ConsoleProgressBar* bar = nullptr) : m_bar(bar) {}
  intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) override;
  void SetPathText(int id, const std::string& path) override;
  void SetText(const std::string& text);
  const std::string& Text() const { return m_text; }

 private:

  ConsoleProgressBar* m_bar;
  std::string m_text;
};

}  // namespace qm::console
