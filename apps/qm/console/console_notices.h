#pragma once
// The library's notices on the command line: the running account on standard
// output, kept in stdio's buffer until a line asks to be seen, and warnings
// on standard error as "<program>: warning: <text>".
#include "platform/notices.h"

namespace qm::console {

class ConsoleNotices final : public qm::platform::NoticePort {
 public:
  void Output(std::string_view text) override;
  void Flush() override;
  void Warning(std::string_view text) override;
};

}  // namespace qm::console
