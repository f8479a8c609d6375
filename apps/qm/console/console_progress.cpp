#include "console/console_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/printable_text.h"
#include "platform/win_types.h"

namespace qm::console {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a broken terminal only loses the bar
    done += static_cast<size_t>(n);
  }
}

size_t TerminalWidth(int fd) {
  struct winsize size = {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string PrintableText(const std::string& text) { return qm::platform::EscapedName(text); }

std::string PrintableLines(const std::string& text) { return qm::platform::EscapedLines(text); }

ConsoleProgressBar::ConsoleProgressBar(int fd) : m_fd(fd), m_enabled(::isatty(fd) == 1) {}

ConsoleProgressBar::~ConsoleProgressBar() { Finish(); }

intptr_t ConsoleProgressBar::Send(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == PBM_SETRANGE32) {
    const uint64_t low = static_cast<uint32_t>(wParam);
    SetBounds(low, std::max<uint64_t>(low, static_cast<uint32_t>(lParam)));
    return 0;
  }
  if (message == PBM_DELTAPOS) return static_cast<intptr_t>(Move(static_cast<uint32_t>(wParam)));
  return 0;
}

void ConsoleProgressBar::SetRange(uint64_t total) { SetBounds(0, total); }

uint64_t ConsoleProgressBar::Step(uint64_t amount) { return Move(amount) - m_low; }

void ConsoleProgressBar::SetBounds(uint64_t low, uint64_t high) {
  m_low = low;
  m_high = high;
  m_position = low;
  Draw(false);
}

uint64_t ConsoleProgressBar::Move(uint64_t amount) {
  const uint64_t previous = m_position;
  m_position += std::min(amount, m_high - m_position);
  Draw(m_position == m_high);
  return previous;
}

void ConsoleProgressBar::SetLabel(const std::string& text) {
  m_label = PrintableText(text);
  Draw(false);
}

void ConsoleProgressBar::Complete() { Move(m_high - m_position); }

void ConsoleProgressBar::Finish() {
  if (!m_drawn) return;
  Draw(true);
  WriteAll(m_fd, "\n");
  m_drawn = false;
}

int ConsoleProgressBar::Percent() const {
  const uint64_t range = m_high - m_low;
  return range == 0 ? 0 : static_cast<int>((m_position - m_low) * 100 / range);
}

// Redraws when the percentage moved or after a pause, so a run of many small
// steps costs a few terminal writes rather than one per step.
void ConsoleProgressBar::Draw(bool force) {
  if (!m_enabled) return;
  const auto now = std::chrono::steady_clock::now();
  const int percent = Percent();
  if (!force && m_drawn && percent == m_lastPercent && now - m_lastDraw < kRedrawInterval) return;
  m_lastPercent = percent;
  m_lastDraw = now;
  m_drawn = true;
  // Appended, not added up: GCC 12 at -O3 takes a literal + a temporary
  // string for an overlapping copy and warns.
  std::string text = "\r";
  text += Line();
  text += "\033[K";
  WriteAll(m_fd, text);
}

std::string ConsoleProgressBar::Line() const {
  const int percent = Percent();
  const int filled = percent * kBarWidth / 100;
  std::string line = "[";
  line.append(filled, '#').append(kBarWidth - filled, '-').append("] ");
  const std::string number = std::to_string(percent);
  line += std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + "% ";
  // The line must never wrap, or every redraw would start a new one; long
  // paths keep their end, where the file name is.
  const size_t width = TerminalWidth(m_fd) - 1;
  if (line.size() >= width) return line.substr(0, width);
  const size_t room = width - line.size();
  if (m_label.size() <= room) return line + m_label;
  if (room <= 3) return line;
  size_t start = m_label.size() - (room - 3);
  while (start < m_label.size() && (static_cast<unsigned char>(m_label[start]) & 0xC0) == 0x80)
    ++start;  // never show half a character
  return line + "..." + m_label.substr(start);
}

intptr_t ConsoleLabel::Send(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_SETTEXT) {
    const char* text = reinterpret_cast<const char*>(lParam);
    SetText(text ? text : "");
    return 1;
  }
  return 0;
}

void ConsoleLabel::SetPathText(int id, const std::string& path) { SetText(path); }

void ConsoleLabel::SetText(const std::string& text) {
  m_text = text;
  if (m_bar) m_bar->SetLabel(text);
}

}  // namespace qm::console
