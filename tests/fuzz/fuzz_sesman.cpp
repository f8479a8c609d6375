// The session key manager's side: its real loop, in-process, answering what
// arrives at its socket. Each input is one datagram. A request the parser
// takes gets a reply of that request's kind; anything else gets "bad
// request"; and a stop request ends the loop. The loop also ends by itself
// (no first block within its wait, a block's time-out); it is then started
// again for the next input.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
std::atomic<bool> g_running{false};

void StartManager() {
  g_store = std::make_unique<SecretStore>();
  if (!g_store->Usable()) qmfuzz::Fail("no locked page for the manager");
  g_manager = std::make_unique<SessionManager>(*g_store, g_socket);
  std::string error;
  if (!g_manager->Listen(error)) qmfuzz::Fail("the manager does not listen: " + error);
  g_running = true;
  g_loop = std::thread([] {
    g_manager->Run();
    g_running = false;
  });
}

void StopManager() {
  g_loop.join();
  g_manager.reset();
  g_store.reset();
}

void RestartIfEnded() {
  if (g_running) return;
  StopManager();
  StartManager();
}

// Sends the datagram and takes the answer; the answer's length, or 0 when
// the manager could not be reached or closed without one.
ssize_t Exchange(const uint8_t* data, size_t size, uint8_t* reply, size_t capacity) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) qmfuzz::Fail("no socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, g_socket.c_str(), sizeof address.sun_path - 1);
  ssize_t got = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, data, size, MSG_NOSIGNAL) == ssize_t(size)) {
    // Generous: on a busy machine the loop's thread may wait long for a turn.
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 60000) != 1) qmfuzz::Fail("the manager did not answer");
    got = std::max<ssize_t>(::recv(fd, reply, capacity, 0), 0);
  }
  ::close(fd);
  return got;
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
  uint8_t reply[2 * kMaxMessage];
  ssize_t got = 0;
  // The loop may end by itself just as a request comes: a few more tries,
  // each on a new loop when the last one has ended.
  for (int attempt = 0; attempt < 5 && got == 0; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RestartIfEnded();
    got = Exchange(data, size, reply, sizeof reply);
  }
  if (got == 0) qmfuzz::Fail("the manager could not be reached or closed without an answer");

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
