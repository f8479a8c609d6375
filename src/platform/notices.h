#pragma once
// What the library has to tell the user outside of any question: the running
// account of a wipe ("<file>...deleted.") and warnings about something that
// went wrong without stopping the work (a settings file moved aside). Until a
// host installs its own port they go where a program that calls the library
// without one has always found them: the account on standard output, kept in
// stdio's buffer until a line asks to be seen, and warnings on standard error
// as "<program>: warning: <text>". A window installs a port that shows them.
//
// Threads: calls arrive on the thread that runs the operation; an
// implementation shared by several running operations must guard itself.
#include <string_view>

#include "platform/api.h"

namespace qm::platform {

class NoticePort {
 public:
  virtual ~NoticePort() = default;
  // Text for the user's output, as the operation produces it: a whole line
  // ending in '\n', or the start of one that a later call ends.
  virtual void Output(std::string_view text) = 0;
  // What Output was given so far must be seen now, not once a line is full:
  // the user watches a slow step happen.
  virtual void Flush() = 0;
  // One warning, without a line end.
  virtual void Warning(std::string_view text) = 0;
};

// The standard streams, as described above.
QM_API NoticePort& StandardStreams();
// The port in use; the standard streams until a host installs its own.
NoticePort& Notices();
// Installs `port` (not owned) and returns the previous one; null restores the standard streams.
QM_API NoticePort* SetNotices(NoticePort* port);

// Installs a port for the length of a scope and puts the previous one back.
class ScopedNotices {
 public:
  explicit ScopedNotices(NoticePort& port) : m_previous(SetNotices(&port)) {}
  ~ScopedNotices() { SetNotices(m_previous); }
  ScopedNotices(const ScopedNotices&) = delete;
  ScopedNotices& operator=(const ScopedNotices&) = delete;

 private:
  NoticePort* m_previous;
};

}  // namespace qm::platform
