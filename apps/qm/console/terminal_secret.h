#pragma once
// Reading a secret line from the controlling terminal with echo off, into a
// Secret, so the line never passes through storage that is not wiped.
#include <cstddef>
#include <string>

#include "platform/secret.h"

namespace qm::console {

class TerminalSecret {
 public:
  enum class Result { Read, TooLong, Closed };

  // Opens /dev/tty; IsOpen() is false when the process has no terminal.
  TerminalSecret();
  ~TerminalSecret();
  TerminalSecret(const TerminalSecret&) = delete;
  TerminalSecret& operator=(const TerminalSecret&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  // The longest line taken; a longer one is read to its end and refused.
  static constexpr size_t kMaxLine = 511;

  // Shows `prompt` and reads one line without echo; Closed at end of input.
  // `line` holds the line only when the result is Read; otherwise it is empty.
  Result Read(const std::string& prompt, qm::platform::Secret& line);
  void Say(const std::string& text);

 private:
  int m_fd = -1;
};

}  // namespace qm::console
