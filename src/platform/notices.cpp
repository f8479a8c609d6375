#include "platform/notices.h"

#include <atomic>

namespace qm::platform {

namespace {

class SilentNotices final : public NoticePort {
 public:
  void Output(std::string_view) override {}
  void Flush() override {}
  void Warning(std::string_view) override {}
};

std::atomic<NoticePort*> g_port{nullptr};

NoticePort& Silent() {
  static SilentNotices port;
  return port;
}

}  // namespace

NoticePort& Notices() {
  NoticePort* port = g_port.load();
  return port ? *port : Silent();
}

NoticePort* SetNotices(NoticePort* port) {
  NoticePort* previous = g_port.exchange(port);
  return previous ? previous : &Silent();
}

}  // namespace qm::platform
