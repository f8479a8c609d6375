#pragma once
// Reading a secret line from the controlling terminal with echo off. The
// line lives in a fixed buffer that is wiped when it goes away.
#include <termios.h>

#include <cstddef>
#include <string>

namespace qm::platform {

struct SecretLine {
  static constexpr size_t kCapacity = 512;
  char m_data[kCapacity] = {};
  size_t m_size = 0;

  SecretLine() = default;
  SecretLine(const SecretLine&) = delete;
  SecretLine& operator=(const SecretLine&) = delete;
  ~SecretLine();
  bool operator==(const SecretLine& other) const;
};

class TerminalSecret {
 public:
  enum class Result { Read, TooLong, Closed };

  // Opens /dev/tty; IsOpen() is false when the process has no terminal.
  TerminalSecret();
  ~TerminalSecret();
  TerminalSecret(const TerminalSecret&) = delete;
  TerminalSecret& operator=(const TerminalSecret&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  // Shows `prompt` and reads one line without echo; Closed at end of input.
  Result Read(const std::string& prompt, SecretLine& line);
  void Say(const std::string& text);

 private:
  int m_fd = -1;
};

}  // namespace qm::platform
