/*
 * Routes the library's notices to a process-wide port held in an atomic pointer. While none is
 * installed, a port writing to stdout and stderr is used.
 */
#include "platform/notices.h"

#include <errno.h>  // program_invocation_short_name

#include <atomic>
#include <cstdio>
#include <string>

namespace qm::platform {

namespace {

class StreamNotices final : public NoticePort {
 public:
  void Output(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
  void Flush() override { std::fflush(stdout); }
  void Warning(std::string_view text) override {
    // One write, so that a warning is never split by another writer's output.
    std::string line = program_invocation_short_name;
    line += ": warning: ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
};

std::atomic<NoticePort*> g_port{nullptr};

}  // namespace

NoticePort& StandardStreams() {
  static StreamNotices port;
  return port;
}

NoticePort& Notices() {
  NoticePort* port = g_port.load();
  return port ? *port : StandardStreams();
}

NoticePort* SetNotices(NoticePort* port) {
  NoticePort* previous = g_port.exchange(port);
  // A null previous port is reported as the standard streams, so ScopedNotices restores them by
  // installing StandardStreams explicitly.
  return previous ? previous : &StandardStreams();
}

}  // namespace qm::platform
