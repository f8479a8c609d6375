#include "console/console_notices.h"

#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <string>

namespace qm::console {

void ConsoleNotices::Output(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void ConsoleNotices::Flush() { std::fflush(stdout); }

void ConsoleNotices::Warning(std::string_view text) {
  // One write, so that a warning is never split by another writer's output.
  std::string line = program_invocation_short_name;
  line += ": warning: ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace qm::console
