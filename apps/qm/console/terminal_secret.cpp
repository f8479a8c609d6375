#include "console/terminal_secret.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>

namespace qm::console {

namespace {

// Echo comes back on every path out of a read, or the user's shell would be
// left blind.
class EchoOff {
 public:
  explicit EchoOff(int fd) : m_fd(fd) {
    if (::tcgetattr(fd, &m_saved) != 0) return;
    struct termios quiet = m_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (m_active) ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int m_fd;
  struct termios m_saved = {};
  bool m_active = false;
};

volatile sig_atomic_t g_caught = 0;

void Catch(int signal) { g_caught = signal; }

// While echo is off, the signals that end or stop the process are caught so
// that echo can come back first; the signal is then raised again with the
// caller's own handling in place.
class SignalsHeld {
 public:
  SignalsHeld() {
    g_caught = 0;
    struct sigaction catcher = {};
    catcher.sa_handler = Catch;  // no SA_RESTART: the pending read must return
    sigemptyset(&catcher.sa_mask);
    for (size_t i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &catcher, &m_saved[i]);
  }
  ~SignalsHeld() {
    for (size_t i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &m_saved[i], nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
  struct sigaction m_saved[kCount];
};

}  // namespace

TerminalSecret::TerminalSecret() : m_fd(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}

TerminalSecret::~TerminalSecret() {
  if (m_fd >= 0) ::close(m_fd);
}

void TerminalSecret::Say(const std::string& text) {
  size_t done = 0;
  while (m_fd >= 0 && done < text.size()) {
    const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

TerminalSecret::Result TerminalSecret::Read(const std::string& prompt, qm::platform::Secret& line) {
  line.Clear();
  if (m_fd < 0) return Result::Closed;
  bool tooLong = false, closed = false;
  int signal = 0;
  {
    SignalsHeld held;
    // Echo goes off before the prompt shows, so nothing typed in answer to
    // the prompt is ever echoed or flushed away.
    EchoOff quiet(m_fd);
    Say(prompt);
    for (;;) {
      char c;
      const ssize_t n = g_caught ? -1 : ::read(m_fd, &c, 1);
      if (g_caught) {
        signal = g_caught;
        break;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        closed = line.empty() && !tooLong;
        break;
      }
      if (c == '\n') break;
      // The rest of an over-long line is read and dropped, never kept.
      if (line.size() < kMaxLine)
        line.Push(static_cast<uint8_t>(c));
      else
        tooLong = true;
    }
  }
  Say("\n");  // echo was off, so the user's Enter did not move the cursor
  if (signal) {
    line.Clear();
    ::raise(signal);
    return Result::Closed;
  }
  if (closed) return Result::Closed;
  if (tooLong) {
    line.Clear();
    return Result::TooLong;
  }
  return Result::Read;
}

}  // namespace qm::console
