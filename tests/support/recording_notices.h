#pragma once
// A notice port that keeps what the library told it, for tests that check the
// texts without going through a terminal.
#include <string>
#include <string_view>
#include <vector>

#include "platform/notices.h"

namespace qmtest {

class RecordingNotices : public qm::platform::NoticePort {
 public:
  void Output(std::string_view text) override { output.append(text); }
  // Where in `output` each flush came.
  void Flush() override { flushedAt.push_back(output.size()); }
  void Warning(std::string_view text) override { warnings.emplace_back(text); }

  std::string output;
  std::vector<size_t> flushedAt;
  std::vector<std::string> warnings;
};

}  // namespace qmtest
