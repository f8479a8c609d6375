/*
 * Client side of the session key manager. SessionFolder picks one per-user folder and accepts it
 * only when it is private; SocketPathIn names the socket in it. QueryManager, ReadBlock,
 * WriteBlock and StopManager each open a new connection, check that the peer is this user, send
 * one request, wait briefly for one reply and parse it, and wipe both buffers afterwards.
 * StartManager creates the folder first, then spawns the manager program found by ManagerProgram,
 * and waits for a ready byte on a pipe.
 */
#include "quick/session_client.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/paths.h"

// Handed unchanged to the spawned manager as its environment.
extern char** environ;

#ifndef QM_SESMAN_RELATIVE
// Path from the library's own folder to the installed helper programs; a build can define another.
#define QM_SESMAN_RELATIVE "../libexec/quillmark"
#endif

namespace qm::quick {

namespace {

constexpr char kFolderName[] = "quillmark";
constexpr char kSocketName[] = "sesman.sock";
constexpr char kProgramName[] = "qm-sesman";
constexpr int kReplyWaitMs = 2000;

// lstat does not follow a symbolic link, so a link to a folder is refused. Any group or other
// permission bit refuses the folder: mode 0755 gives 0755 & 077 = 055, which is not zero.
bool FolderIsPrivate(const std::string& folder, std::string* why) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) {
    if (why) *why = folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (why) *why = folder + " is not a folder";
    return false;
  }
  if (st.st_uid != geteuid()) {
    if (why) *why = folder + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    if (why) *why = folder + " is open to other users";
    return false;
  }
  return true;
}

// A wiped buffer for one message.
struct MessageBuffer {
  // The destructor wipes the whole array whether or not it was filled, so a secret sent or
  // received through it does not stay in memory.
  uint8_t bytes[kMaxMessage + 1] = {};
  ~MessageBuffer() { explicit_bzero(bytes, sizeof bytes); }
};

int ConnectToManager() {
  std::string folder;
  // Connecting never creates the folder; a missing or non-private folder counts as no manager.
  if (!SessionFolder(folder, false)) return -1;
  const std::string path = SocketPathIn(folder);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating zero, so a longer path is refused rather than
  // cut.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // SEQPACKET keeps message boundaries, so one recv takes one whole reply.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  // The folder is private, so only this user could have bound the socket;
  // the peer's credentials say so once more.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends `length` bytes of `message` and parses the answer to `op`.
bool Exchange(const uint8_t* message, size_t length, Op op, MessageBuffer& answer, Reply& reply) {
  const int fd = ConnectToManager();
  if (fd < 0) return false;
  // A short send counts as failure. MSG_NOSIGNAL turns a closed peer into an error instead of
  // SIGPIPE.
  bool ok = send(fd, message, length, MSG_NOSIGNAL) == ssize_t(length);
  if (ok) {
    pollfd wait{fd, POLLIN, 0};
    int ready;
    // Each restart after a signal waits the full kReplyWaitMs again.
    do ready = poll(&wait, 1, kReplyWaitMs);
    while (ready < 0 && errno == EINTR);
    ok = ready == 1;
  }
  if (ok) {
    // MSG_DONTWAIT: poll already reported data, so recv must not block.
    const ssize_t got = recv(fd, answer.bytes, sizeof answer.bytes, MSG_DONTWAIT);
    ok = got > 0 && ParseReply(std::span<const uint8_t>(answer.bytes, size_t(got)), op, reply);
  }
  close(fd);
  return ok;
}

bool IsProgram(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

void KeyInfoBlock::Clear() { explicit_bzero(m_bytes, sizeof m_bytes); }

bool KeyInfoBlock::Fill(SecretKind kind, const uint8_t* keyId, const void* secret, size_t length) {
  Clear();
  // The length is stored little-endian in bytes 0 and 1: for example, 300 is stored as 0x2C, 0x01.
  const size_t room = kind == SecretKind::Passphrase ? kMaxPassphrase : kSecretSize;
  if (length > room) return false;
  m_bytes[0] = uint8_t(length);
  m_bytes[1] = uint8_t(length >> 8);
  if (keyId) std::memcpy(m_bytes + kKeyIdOffset, keyId, 16);
  if (length) std::memcpy(m_bytes + kSecretOffset, secret, length);
  return true;
}

bool SessionFolder(std::string& folder, bool create, std::string* why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime)
    folder = std::string(runtime) + "/" + kFolderName;
  else
    folder = "/tmp/" + std::string(kFolderName) + "-" + std::to_string(geteuid());
  // An existing folder is accepted here; FolderIsPrivate then decides whether it may be used.
  if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = folder + ": " + std::strerror(errno);
    return false;
  }
  return FolderIsPrivate(folder, why);
}

std::string SocketPathIn(const std::string& folder) { return folder + "/" + kSocketName; }

bool QueryManager(ManagerStatus* status) {
  MessageBuffer request, answer;
  Reply reply;
  const size_t length = EncodeRequest(request.bytes, Op::Status);
  if (!Exchange(request.bytes, length, Op::Status, answer, reply)) return false;
  if (status) {
    // A reply that is not Ok still returns true, because the manager answered; the status then
    // reads None with no time-out.
    status->kind = reply.status == ReplyStatus::Ok ? reply.kind : SecretKind::None;
    status->remainingSeconds = reply.status == ReplyStatus::Ok ? reply.remainingSeconds : 0;
  }
  return true;
}

bool ReadBlock(KeyInfoBlock& block, SecretKind& kind) {
  MessageBuffer request, answer;
  Reply reply;
  const size_t length = EncodeRequest(request.bytes, Op::Read);
  if (!Exchange(request.bytes, length, Op::Read, answer, reply) || reply.status != ReplyStatus::Ok) return false;
  std::memcpy(block.data(), reply.block, kBlockSize);
  kind = reply.kind;
  return true;
}

bool WriteBlock(const KeyInfoBlock& block, SecretKind kind, uint32_t timeoutSeconds) {
  MessageBuffer request, answer;
  Reply reply;
  const size_t length = EncodeWrite(request.bytes, kind, timeoutSeconds, block.data());
  return Exchange(request.bytes, length, Op::Write, answer, reply) && reply.status == ReplyStatus::Ok;
}

bool StopManager() {
  KeyInfoBlock empty;
  // The block is all zeros, so its length is 0, the kind is None and the time-out is 0.
  return WriteBlock(empty, SecretKind::None, 0);
}

std::string ManagerProgram() {
  Dl_info info{};
  // dladdr on this function gives the file that holds this code; realpath resolves links so the
  // candidates are looked up beside the real file.
  if (dladdr(reinterpret_cast<void*>(&ManagerProgram), &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return {};
  const std::string here = platform::FolderToOpen(resolved);
  for (const std::string& candidate :
       {here + "/" + QM_SESMAN_RELATIVE + "/" + kProgramName, here + "/" + kProgramName}) {
    // The first candidate that is a regular executable file wins, and its resolved path is
    // returned.
    if (IsProgram(candidate) && realpath(candidate.c_str(), resolved)) return resolved;
  }
  return {};
}

StartResult StartManager(int& error) {
  error = 0;
  std::string folder, why;
  // The folder must exist and be private before the manager is told to bind its socket in it.
  if (!SessionFolder(folder, true, &why)) {
    error = EACCES;
    return StartResult::NotStarted;
  }
  const std::string program = ManagerProgram();
  if (program.empty()) {
    error = ENOENT;
    return StartResult::NotStarted;
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    error = errno;
    return StartResult::NotStarted;
  }
  // The manager says it listens by writing one byte to descriptor 3.
  constexpr int kReadyFd = 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int writeEnd = ready[1];
  if (writeEnd == kReadyFd) {  // dup2 onto itself would keep close-on-exec
    // Duplicating at 10 or above gives a descriptor other than 3, so the dup2 onto 3 clears
    // close-on-exec in the child.
    writeEnd = fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
  }
  posix_spawn_file_actions_adddup2(&actions, writeEnd, kReadyFd);
  const std::string socketPath = SocketPathIn(folder);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--socket"),
                          const_cast<char*>(socketPath.c_str()), const_cast<char*>("--ready-fd"),
                          const_cast<char*>("3"), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes every write end. A manager that exits without writing then gives
  // end-of-file: read returns 0 and the result stays NotConfirmed.
  if (writeEnd != ready[1]) close(writeEnd);
  close(ready[1]);
  if (spawned != 0) {
    close(ready[0]);
    error = spawned;
    return StartResult::NotStarted;
  }
  // The program leaves a detached manager behind and ends at once.
  int status = 0;
  // Reaps the spawned program, which ends at once after leaving the manager behind.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  pollfd wait{ready[0], POLLIN, 0};
  int remaining = kStartWaitMs;
  StartResult result = StartResult::NotConfirmed;
  // After a signal the poll restarts with the full remaining time. A timeout (0) or an unreadable
  // byte breaks with NotConfirmed.
  while (remaining > 0) {
    const int got = poll(&wait, 1, remaining);
    if (got < 0 && errno == EINTR) continue;
    if (got == 1) {
      char byte = 0;
      if (read(ready[0], &byte, 1) == 1) result = StartResult::Started;
    }
    break;
  }
  close(ready[0]);
  return result;
}

}  // namespace qm::quick
