// qm-sesman: the session key manager. Started by the library, it detaches,
// holds one key or passphrase in locked memory and answers the library over
// its socket until a way out: a length-0 block, the time-out, a signal, the
// end of the desktop session, or "Clear and Exit" from its tray icon. It needs
// no display; on a desktop it starts the icon as a process of its own.
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session_manager.h"

extern char** environ;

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

// On a desktop, the icon program beside this one, joined by a socket pair
// whose other end becomes its descriptor 3. No icon is no failure.
void StartTrayIcon(qm::sesman::SessionManager& manager) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return;
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  self[length] = 0;
  std::string program = self;
  program = program.substr(0, program.rfind('/') + 1) + "qm-sesman-tray";
  if (access(program.c_str(), X_OK) != 0) return;

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 3);  // dup2 clears close-on-exec
  char fdArgument[] = "3";
  char fdOption[] = "--fd";
  char* args[] = {program.data(), fdOption, fdArgument, nullptr};
  pid_t child = 0;
  const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (error != 0) {
    close(pair[0]);
    return;
  }
  manager.AttachTray(pair[0]);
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
  signal(SIGCHLD, SIG_IGN);  // the icon's process is reaped by the kernel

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
  StartTrayIcon(manager);
  const qm::sesman::ExitReason reason = manager.Run();
  return reason == qm::sesman::ExitReason::Failed ? 1 : 0;
}
