// qm-sesman: the session key manager. Started by the library, it detaches,
// holds one key or passphrase in locked memory and answers the library over
// its socket until a way out: a length-0 block, the time-out, a signal, or
// the end of the desktop session. It needs no display; a tray icon with
// "Clear and Exit" would call SessionManager::ClearAndExit from its thread.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session_manager.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: qm-sesman --socket PATH [--ready-fd N] [--foreground]\n");
  return 2;
}

// Standard streams to /dev/null, so a closed terminal cannot end the manager
// through a write.
void QuietStreams() {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  if (null > 2) close(null);
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath;
  int readyFd = -1;
  bool foreground = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--socket" && i + 1 < argc)
      socketPath = argv[++i];
    else if (arg == "--ready-fd" && i + 1 < argc)
      readyFd = std::atoi(argv[++i]);
    else if (arg == "--foreground")
      foreground = true;
    else
      return Usage();
  }
  if (socketPath.empty()) return Usage();

  // No core dump and no ptrace by other processes of the user.
  prctl(PR_SET_DUMPABLE, 0);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // Nothing but the ready descriptor and the standard streams is inherited.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != readyFd) close(fd);

  if (!foreground) {
    // Detach: the starter waits for this first process, the manager lives on
    // in a session of its own, away from the terminal's hang-up.
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) _exit(0);
    setsid();
    if (chdir("/") != 0) return 1;
    QuietStreams();
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  qm::sesman::SecretStore store;
  qm::sesman::SessionManager manager(store, socketPath);
  std::string error;
  if (!manager.Listen(error)) {
    std::fprintf(stderr, "qm-sesman: %s\n", error.c_str());
    return 1;
  }
  if (readyFd >= 0) {
    const char ready = 1;
    (void)!write(readyFd, &ready, 1);
    close(readyFd);
  }
  const qm::sesman::ExitReason reason = manager.Run();
  return reason == qm::sesman::ExitReason::Failed ? 1 : 0;
}
