// The session key manager's side: its real loop, in-process, answering what
// arrives at its socket. Each input is one datagram. A request the parser
// takes gets a reply of that request's kind; anything else gets "bad
// request"; and a stop request ends the loop (which is then started again).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "fuzz_support.h"
#include "quick/session_protocol.h"
#include "session_manager.h"

using namespace qm::quick;
using qm::sesman::SecretStore;
using qm::sesman::SessionManager;

namespace {

std::string g_socket;
std::unique_ptr<SecretStore> g_store;
std::unique_ptr<SessionManager> g_manager;
std::thread g_loop;

void StartManager() {
  g_store = std::make_unique<SecretStore>();
  if (!g_store->Usable()) qmfuzz::Fail("no locked page for the manager");
  g_manager = std::make_unique<SessionManager>(*g_store, g_socket);
  std::string error;
  if (!g_manager->Listen(error)) qmfuzz::Fail("the manager does not listen: " + error);
  g_loop = std::thread([] { g_manager->Run(); });
}

void StopManager() {
  g_loop.join();
  g_manager.reset();
  g_store.reset();
}

void EndManager() {
  if (!g_manager) return;
  g_manager->ClearAndExit();
  StopManager();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  // The loop takes these through its descriptor; its thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const std::string folder = qmfuzz::Root() + "/run/session";
  if (::mkdir(folder.c_str(), 0700) != 0) qmfuzz::Fail("no session folder");
  g_socket = folder + "/socket";
  StartManager();
  std::atexit(EndManager);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Longer than any request, to see those refused, but within a datagram.
  if (size > 4 * kMaxMessage) return 0;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, g_socket.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    qmfuzz::Fail("cannot reach the manager");
  if (::send(fd, data, size, MSG_NOSIGNAL) != ssize_t(size)) qmfuzz::Fail("cannot send the request");
  pollfd wait{fd, POLLIN, 0};
  uint8_t reply[2 * kMaxMessage];
  if (::poll(&wait, 1, 5000) != 1) qmfuzz::Fail("the manager did not answer");
  const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
  ::close(fd);
  if (got <= 0) qmfuzz::Fail("the manager closed without an answer");

  Request request;
  const bool parsed = ParseRequest(std::span<const uint8_t>(data, size), request);
  Reply answer;
  if (!ParseReply(std::span<const uint8_t>(reply, size_t(got)), parsed ? request.op : Op::Write, answer))
    qmfuzz::Fail("the manager's answer does not parse");
  if (!parsed && answer.status != ReplyStatus::BadRequest) qmfuzz::Fail("a malformed request was not refused");
  if (parsed && answer.status == ReplyStatus::BadRequest) qmfuzz::Fail("a well-formed request was refused");
  if (parsed && request.op == Op::Write && BlockLength(request.block) == 0) {
    StopManager();
    StartManager();
  }
  return 0;
}
