/*
 * Keeps one secret block in a single locked, undumped page and serves it over an owner-only local
 * socket until some way out ends the loop. SecretStore owns that page: the block sits at its
 * start, and each request and reply passes through buffers later in the same page, so Wipe clears
 * all of them at once. SessionManager::Listen must run first, because it binds the socket and
 * opens the signal, folder-watch and wake descriptors that Run polls. Run then accepts one
 * connection at a time, answers it through Serve and HandleRequest, and on leaving wipes the store
 * and removes the socket.
 */
#include "session_manager.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

namespace qm::sesman {

using quick::Op;
using quick::ReplyStatus;
using quick::SecretKind;

namespace {

// How long Serve waits for an accepted peer to send its request before it drops the connection
// unanswered.
constexpr int kRequestWaitMs = 1000;

// explicit_bzero, so the compiler cannot drop a wipe of memory it sees
// unused afterwards.
void WipeBytes(uint8_t* bytes, size_t size) { explicit_bzero(bytes, size); }

// Resets the descriptor to -1, so a second call is harmless; Run and the destructor both close
// m_tray and m_listen.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must both fit in sun_path; a path that needs every byte is
  // refused rather than left unterminated.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

// If mmap fails, m_page stays null and m_size becomes 0, so Usable is false and Listen refuses to
// run. If mlock fails, the page is kept but also counts as unusable.
SecretStore::SecretStore() {
  const long page = sysconf(_SC_PAGESIZE);
  // Falls back to 4096 bytes when sysconf cannot report a page size.
  m_size = page > 0 ? size_t(page) : 4096;
  void* mapped = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    m_size = 0;
    return;
  }
  m_page = static_cast<uint8_t*>(mapped);
  madvise(m_page, m_size, MADV_DONTDUMP);
  // Not inherited by a child either, should anything ever fork.
  madvise(m_page, m_size, MADV_DONTFORK);
  m_locked = mlock(m_page, m_size) == 0;
}

// Zeroes the page before unlocking and unmapping it, so the secret never returns to the system
// intact.
SecretStore::~SecretStore() {
  if (!m_page) return;
  Wipe();
  if (m_locked) munlock(m_page, m_size);
  munmap(m_page, m_size);
}

void SecretStore::Hold(SecretKind kind, const uint8_t* block) {
  // memmove rather than memcpy, since the source may overlap the page; a block already at the
  // page's start is not copied at all.
  if (block != m_page) std::memmove(m_page, block, quick::kBlockSize);
  m_kind = kind;
}

// Also resets the kind to None, so Holds turns false and Status and Read then answer Empty.
void SecretStore::Wipe() {
  if (m_page) WipeBytes(m_page, m_size);
  m_kind = SecretKind::None;
}

SessionManager::SessionManager(SecretStore& store, std::string socketPath)
    : m_store(store), m_socketPath(std::move(socketPath)), m_owner(geteuid()) {
  // Splits "dir/qm.sock" into the folder "dir" to watch and the name "qm.sock" to look for in
  // delete events; a bare name is watched in ".".
  const size_t slash = m_socketPath.rfind('/');
  m_folder = slash == std::string::npos ? "." : m_socketPath.substr(0, slash);
  m_socketName = slash == std::string::npos ? m_socketPath : m_socketPath.substr(slash + 1);
}

SessionManager::~SessionManager() {
  CloseFd(m_listen);
  CloseFd(m_signals);
  CloseFd(m_watch);
  CloseFd(m_wake);
  CloseFd(m_tray);
}

bool SessionManager::Listen(std::string& error) {
  if (!m_store.Usable()) {
    error = "cannot lock memory for the secret";
    return false;
  }
  sockaddr_un address;
  if (!FillAddress(m_socketPath, address)) {
    error = "socket path too long: " + m_socketPath;
    return false;
  }
  m_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_listen < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // With a umask of 077 the socket file is created owner-only from the start; the chmod below sets
  // 0600 again. Each return restores the old mask.
  const mode_t oldMask = umask(077);
  int bound = bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (bound != 0 && errno == EADDRINUSE) {
    // A socket left by a manager that did not end cleanly is taken over;
    // one that still answers belongs to a running manager.
    const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // A socket that accepts a connection belongs to a live manager. A refused connect means
    // nothing is listening behind the leftover file, so it is unlinked and the bind is tried once
    // more.
    const bool alive = probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (alive) {
      umask(oldMask);
      error = "a session key manager already runs on " + m_socketPath;
      return false;
    }
    unlink(m_socketPath.c_str());
    bound = bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  umask(oldMask);
  if (bound != 0 || chmod(m_socketPath.c_str(), 0600) != 0 || listen(m_listen, 8) != 0) {
    error = std::string("cannot listen on ") + m_socketPath + ": " + std::strerror(errno);
    return false;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  // Works only because main blocked these three signals first; otherwise they would keep their
  // default action and end the process without a wipe.
  m_signals = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  // The folder's end is the desktop session's: logind removes the runtime
  // folder, and with it the socket, when the user's last session closes.
  m_watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const bool watching =
      m_watch >= 0 && inotify_add_watch(m_watch, m_folder.c_str(),
                                        IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF) >= 0;
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_signals < 0 || !watching || m_wake < 0) {
    error = std::string("cannot watch for the ways out: ") + std::strerror(errno);
    return false;
  }
  // Until the first block comes, the 30 s first-block wait is the deadline; Run ends with
  // NeverFilled when it passes.
  m_deadline = std::chrono::steady_clock::now() + kFirstBlockWait;
  m_hasDeadline = true;
  return true;
}

// Adds to the eventfd counter; Run sees m_wake readable and leaves with ClearAndExit.
void SessionManager::ClearAndExit() {
  const uint64_t one = 1;
  if (m_wake >= 0) (void)!write(m_wake, &one, sizeof one);
}

void SessionManager::AttachTray(int fd) {
  CloseFd(m_tray);
  m_tray = fd;
}

// Milliseconds until the deadline, -1 (wait forever) without one, 0 once it has passed. Waits are
// capped at 24 hours to fit an int; Run simply polls again after such a wait.
int SessionManager::PollTimeoutMs() const {
  if (!m_hasDeadline) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return left > 24 * 3600 * 1000 ? 24 * 3600 * 1000 : int(left);
}

bool SessionManager::FolderEventEndsSession() {
  alignas(inotify_event) char events[4096];
  bool ends = false;
  // Drains the non-blocking queue until read has nothing left. Each record is
  // sizeof(inotify_event) plus its name length, so the loop steps from one record to the next by
  // that amount.
  for (;;) {
    const ssize_t got = read(m_watch, events, sizeof events);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      // IN_IGNORED comes when the kernel drops the watch, for instance once the folder is gone.
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) ends = true;
      if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) && event->len && m_socketName == event->name) ends = true;
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  return ends;
}

ExitReason SessionManager::Run() {
  ExitReason reason = ExitReason::Failed;
  bool socketGone = false;
  for (;;) {
    pollfd fds[5] = {{m_listen, POLLIN, 0}, {m_signals, POLLIN, 0}, {m_watch, POLLIN, 0},
                     {m_wake, POLLIN, 0},   {m_tray, POLLIN, 0}};
    // Signals, the wake, the tray, folder events and the deadline are checked before new
    // connections, so a way out that arrives in the same round as a request wins over it.
    const int ready = poll(fds, 5, PollTimeoutMs());
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(m_signals, &info, sizeof info) == ssize_t(sizeof info)) {
        reason = ExitReason::Signal;
        break;
      }
    }
    if (fds[3].revents & POLLIN) {
      reason = ExitReason::ClearAndExit;
      break;
    }
    if (fds[4].revents & (POLLIN | POLLHUP | POLLERR)) {
      char command = 0;
      if (read(m_tray, &command, 1) == 1) {
        reason = ExitReason::ClearAndExit;
        break;
      }
      // read returned 0 (end-of-file) or failed: the icon went away but the manager stays. Closing
      // sets m_tray to -1, which poll then ignores.
      CloseFd(m_tray);  // the icon is gone; poll skips a negative descriptor
    }
    if ((fds[2].revents & POLLIN) && FolderEventEndsSession()) {
      reason = ExitReason::FolderGone;
      socketGone = true;
      break;
    }
    // Deadline reached: TimedOut if a block was held, NeverFilled if none ever came.
    if (m_hasDeadline && PollTimeoutMs() == 0) {
      reason = m_store.Holds() ? ExitReason::TimedOut : ExitReason::NeverFilled;
      break;
    }
    if (fds[0].revents & POLLIN) {
      const int connection = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept ends this round only; the loop polls again.
      if (connection < 0) continue;
      const bool stop = Serve(connection);
      close(connection);
      if (stop) {
        reason = ExitReason::Stopped;
        break;
      }
    }
  }
  m_store.Wipe();
  CloseFd(m_tray);
  CloseFd(m_listen);
  // When the folder event already showed the socket gone, no unlink is tried on a path another
  // process may now own.
  if (!socketGone) unlink(m_socketPath.c_str());
  return reason;
}

bool SessionManager::Serve(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // Connections from any uid but the owner's are closed without a reply.
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != m_owner) return false;
  pollfd wait{connection, POLLIN, 0};
  if (poll(&wait, 1, kRequestWaitMs) != 1) return false;
  uint8_t* buffer = m_store.Message();
  // MSG_TRUNC makes recv tell a datagram's whole length, so one longer than
  // any request is seen as such and refused.
  const ssize_t got = recv(connection, buffer, quick::kMaxMessage, MSG_DONTWAIT | MSG_TRUNC);
  bool stop = false;
  quick::Request request;
  // With MSG_TRUNC, got is the datagram's full length. For example, a datagram of kMaxMessage + 5
  // bytes gives got larger than kMaxMessage, so it is refused even though only kMaxMessage bytes
  // were stored.
  if (got > 0 && size_t(got) <= quick::kMaxMessage &&
      quick::ParseRequest(std::span<const uint8_t>(buffer, size_t(got)), request)) {
    HandleRequest(connection, request, stop);
  } else {
    uint8_t reply[quick::kHeaderSize];
    const size_t length = quick::EncodeBareReply(reply, ReplyStatus::BadRequest);
    send(connection, reply, length, MSG_NOSIGNAL);
  }
  // Covers the request area and the reply area that HandleRequest writes just after it,
  // kMaxMessage + 1 bytes each.
  WipeBytes(buffer, 2 * quick::kMaxMessage + 2);
  return stop;
}

void SessionManager::HandleRequest(int connection, const quick::Request& request, bool& stop) {
  // Replies are built behind the request in the locked page.
  uint8_t* reply = m_store.Message() + quick::kMaxMessage + 1;
  size_t length = 0;
  switch (request.op) {
    case Op::Status: {
      uint32_t remaining = 0;
      if (m_store.Holds() && m_hasDeadline) {
        const int ms = PollTimeoutMs();
        // Rounds the remaining seconds up; 1500 ms left reports 2, and 0 ms left reports 0.
        remaining = uint32_t((ms + 999) / 1000);
      }
      length = m_store.Holds() ? quick::EncodeStatusReply(reply, m_store.Kind(), remaining)
                               : quick::EncodeBareReply(reply, ReplyStatus::Empty);
      break;
    }
    case Op::Read:
      length = m_store.Holds() ? quick::EncodeReadReply(reply, m_store.Kind(), m_store.Block())
                               : quick::EncodeBareReply(reply, ReplyStatus::Empty);
      break;
    case Op::Write:
      if (quick::BlockLength(request.block) == 0) {
        m_store.Wipe();
        stop = true;
      } else {
        // The new block replaces the whole of the old one.
        m_store.Hold(request.kind, request.block);
        // A time-out of 0 means no deadline: the block is held until another way out.
        m_hasDeadline = request.timeoutSeconds != 0;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeoutSeconds);
      }
      length = quick::EncodeBareReply(reply, ReplyStatus::Ok);
      break;
  }
  send(connection, reply, length, MSG_NOSIGNAL);
}

}  // namespace qm::sesman
