#pragma once
// The session key manager's own code: the locked page that holds the block,
// and the loop that answers the library over the socket and wipes the page
// on every way out. main.cpp makes a process of it; tests run it in-process.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "quick/session_protocol.h"

namespace qm::sesman {

// One page of memory, locked against swapping and left out of core dumps,
// holding the block, its kind, and the buffers every message passes through,
// so no copy of the secret lands in memory that is not wiped.
class SecretStore {
 public:
  SecretStore();
  ~SecretStore();
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // False when the page could not be had or locked; a manager then refuses to run.
  bool Usable() const { return m_page != nullptr && m_locked; }

  uint8_t* Block() { return m_page; }
  uint8_t* Message() { return m_page + kMessageOffset; }
  quick::SecretKind Kind() const { return m_kind; }
  bool Holds() const { return m_kind != quick::SecretKind::None; }

  void Hold(quick::SecretKind kind, const uint8_t* block);
  // Zeroes the whole page.
  void Wipe();

  // The page, for tests that check it was wiped.
  const uint8_t* Page() const { return m_page; }
  size_t PageSize() const { return m_size; }

 private:
  static constexpr size_t kMessageOffset = 1024;
  uint8_t* m_page = nullptr;
  size_t m_size = 0;
  bool m_locked = false;
  quick::SecretKind m_kind = quick::SecretKind::None;
};

enum class ExitReason {
  Stopped,      // a length-0 block
  TimedOut,     // the time-out given with the block ran out
  NeverFilled,  // no block came after start
  Signal,       // SIGTERM, SIGINT or SIGHUP
  FolderGone,   // the socket or its folder was removed: the desktop session ended
  ClearAndExit, // asked from inside the process (the tray icon's command)
  Failed,       // the loop could not go on
};

class SessionManager {
 public:
  // How long a started manager waits for its first block.
  static constexpr std::chrono::seconds kFirstBlockWait{30};

  SessionManager(SecretStore& store, std::string socketPath);
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // Binds the socket (owner-only), watches its folder and takes SIGTERM,
  // SIGINT and SIGHUP through a descriptor; the caller must have blocked
  // those signals in every thread. False with `error` when another manager
  // answers on the socket or anything fails.
  bool Listen(std::string& error);

  // Answers requests until one of the ways out, then wipes the store, removes
  // the socket (unless it is gone) and returns why. Idle, it sleeps in poll()
  // with no timeout but the block's time-out.
  ExitReason Run();

  // The seam for a tray icon or any other thread: the loop wipes and ends.
  void ClearAndExit();

  // Watches `fd`, the manager's end of a pipe to a tray icon in another
  // process: a byte from it is "Clear and Exit"; its end-of-file (the icon
  // went away) leaves the manager running. Taken over; closed on the way out,
  // which in turn tells the icon to go.
  void AttachTray(int fd);

  // Uid whose peers are answered; every other peer's connection is closed unanswered.
  uid_t Owner() const { return m_owner; }

 private:
  // Reads one request from an accepted connection and answers it; true
  // when the request was the stop request.
  bool Serve(int connection);
  void HandleRequest(int connection, const quick::Request& request, bool& stop);
  bool FolderEventEndsSession();
  int PollTimeoutMs() const;

  SecretStore& m_store;
  std::string m_socketPath;
  std::string m_folder;
  std::string m_socketName;
  uid_t m_owner;
  int m_listen = -1;
  int m_signals = -1;
  int m_watch = -1;
  int m_wake = -1;
  int m_tray = -1;
  std::chrono::steady_clock::time_point m_deadline;
  bool m_hasDeadline = false;
};

}  // namespace qm::sesman
