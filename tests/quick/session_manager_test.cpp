// The manager's own loop, run in-process: every way out leaves the locked
// page that held the secret all zero, and the socket gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "quick/session_client.h"
#include "session_fixture.h"
#include "session_manager.h"

namespace {

using namespace qm::quick;
using qm::sesman::ExitReason;
using qm::sesman::SecretStore;
using qm::sesman::SessionManager;

// Runs the manager's loop on a thread of the test process itself, so the test can read the store's
// page directly once Run returns.
class ManagerLoopTest : public qmtest::SessionTest {
 protected:
  // The signals are blocked in the test's own thread too, before any loop thread starts. A signal
  // sent to the whole process goes to a thread that does not block it, and its default action
  // would end the test program.
  void SetUp() override {
    SessionTest::SetUp();
    // The loop takes these signals through its descriptor; blocked here,
    // the thread it runs on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  }

  static bool AllZero(const SecretStore& store) {
    return std::all_of(store.Page(), store.Page() + store.PageSize(), [](uint8_t b) { return b == 0; });
  }

  // The ASSERT returns only from this helper, not from the test that called it.
  static void FillPassphrase(KeyInfoBlock& block, const char* text) {
    ASSERT_TRUE(block.Fill(SecretKind::Passphrase, nullptr, text, std::strlen(text)));
  }
};

TEST_F(ManagerLoopTest, EveryWayOutWipesTheBlock) {
  // One exit: take triggers it, and reason is what Run must return. timeoutSeconds goes with the
  // write, and only the time-out way sets it to 1, so that the loop ends on its own.
  struct Way {
    const char* name;
    std::function<void(SessionManager&, const std::string& folder)> take;
    ExitReason reason;
    uint32_t timeoutSeconds;
  };
  const Way ways[] = {
      {"length-0 block", [](SessionManager&, const std::string&) { EXPECT_TRUE(StopManager()); },
       ExitReason::Stopped, 0},
      {"time-out", [](SessionManager&, const std::string&) {}, ExitReason::TimedOut, 1},
      {"SIGTERM", [](SessionManager&, const std::string&) { kill(getpid(), SIGTERM); }, ExitReason::Signal, 0},
      {"SIGINT", [](SessionManager&, const std::string&) { kill(getpid(), SIGINT); }, ExitReason::Signal, 0},
      {"SIGHUP", [](SessionManager&, const std::string&) { kill(getpid(), SIGHUP); }, ExitReason::Signal, 0},
      {"desktop session end",
       [](SessionManager&, const std::string& folder) { std::filesystem::remove_all(folder); },
       ExitReason::FolderGone, 0},
      {"Clear and Exit", [](SessionManager& manager, const std::string&) { manager.ClearAndExit(); },
       ExitReason::ClearAndExit, 0},
  };
  // Each way gets its own store and manager, so the all-zero check after it cannot see a page that
  // an earlier way wiped.
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string folder = Folder();
    SecretStore store;
    ASSERT_TRUE(store.Usable());
    SessionManager manager(store, SocketPathIn(folder));
    std::string error;
    // Listen runs before the loop thread starts, so the socket exists when WriteBlock connects.
    ASSERT_TRUE(manager.Listen(error)) << error;
    ExitReason reason = ExitReason::Failed;
    // reason is written by the loop thread and read only after join, which makes the read see
    // Run's result.
    std::thread loop([&] { reason = manager.Run(); });

    KeyInfoBlock block;
    FillPassphrase(block, "correct horse battery staple");
    ASSERT_TRUE(WriteBlock(block, SecretKind::Passphrase, way.timeoutSeconds));
    KeyInfoBlock held;
    SecretKind kind = SecretKind::None;
    // Reading the block back proves that the secret reached the store, and the page is non-zero at
    // this point. So the zero check after the exit shows a wipe.
    ASSERT_TRUE(ReadBlock(held, kind));
    EXPECT_EQ(0, std::memcmp(held.data(), block.data(), kBlockSize));
    EXPECT_FALSE(AllZero(store));

    way.take(manager, folder);
    loop.join();
    EXPECT_EQ(reason, way.reason);
    EXPECT_TRUE(AllZero(store));
    EXPECT_FALSE(std::filesystem::exists(SocketPathIn(folder)));
  }
}

// Two bad requests each get BadRequest, and afterwards the passphrase is still held.
TEST_F(ManagerLoopTest, MalformedRequestIsRefusedAndTheSecretKept) {
  SecretStore store;
  SessionManager manager(store, Socket());
  std::string error;
  ASSERT_TRUE(manager.Listen(error)) << error;
  ExitReason reason = ExitReason::Failed;
  std::thread loop([&] { reason = manager.Run(); });

  KeyInfoBlock block;
  FillPassphrase(block, "kept");
  ASSERT_TRUE(WriteBlock(block, SecretKind::Passphrase, 0));

  // A datagram longer than any request, then one with a later version.
  for (size_t size : {kMaxMessage + 200, size_t(kHeaderSize)}) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, Socket().c_str());
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    // Both datagrams start as a valid Status header with byte 4, the version, raised by one. The
    // first is also 200 bytes longer than kMaxMessage.
    std::vector<uint8_t> junk(size, 0);
    EncodeRequest(junk.data(), Op::Status);
    junk[4] = kProtocolVersion + 1;
    ASSERT_EQ(ssize_t(size), send(fd, junk.data(), size, 0));
    uint8_t answer[kMaxMessage];
    const ssize_t got = recv(fd, answer, sizeof answer, 0);
    Reply reply;
    // A failed recv returns -1. Clamping it to 0 hands ParseReply an empty span, which fails the
    // assert, instead of a size of -1 turned into a huge size_t.
    ASSERT_TRUE(ParseReply({answer, size_t(std::max<ssize_t>(got, 0))}, Op::Status, reply));
    EXPECT_EQ(reply.status, ReplyStatus::BadRequest);
    close(fd);
  }
  ManagerStatus status;
  ASSERT_TRUE(QueryManager(&status));
  EXPECT_EQ(status.kind, SecretKind::Passphrase);
  EXPECT_EQ(status.remainingSeconds, 0u);

  manager.ClearAndExit();
  loop.join();
  EXPECT_TRUE(AllZero(store));
}

// The tray icon lives in a process of its own, joined to the manager by a
// socket pair: its command ends the manager, its loss does not, and the
// manager's end tells the icon to go.
TEST_F(ManagerLoopTest, TrayIconsCommandEndsTheManagerButItsLossDoesNot) {
  for (const bool iconGoesFirst : {true, false}) {
    SCOPED_TRACE(iconGoesFirst ? "icon closed" : "icon's command");
    SecretStore store;
    SessionManager manager(store, SocketPathIn(Folder()));
    std::string error;
    ASSERT_TRUE(manager.Listen(error)) << error;
    // pair[0] goes to the manager; the test holds pair[1] as the icon's end.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    manager.AttachTray(pair[0]);
    ExitReason reason = ExitReason::Failed;
    std::thread loop([&] { reason = manager.Run(); });
    KeyInfoBlock block;
    FillPassphrase(block, "tray");
    ASSERT_TRUE(WriteBlock(block, SecretKind::Passphrase, 0));

    // Closing the icon's end must not stop the manager: a second write and a status query still
    // succeed.
    if (iconGoesFirst) {
      close(pair[1]);
      ASSERT_TRUE(WriteBlock(block, SecretKind::Passphrase, 0)) << "the manager answers on";
      ManagerStatus status;
      ASSERT_TRUE(QueryManager(&status));
      EXPECT_EQ(status.kind, SecretKind::Passphrase);
      manager.ClearAndExit();
      loop.join();
    } else {
      // One byte from the icon is its command to clear and exit.
      ASSERT_EQ(write(pair[1], "x", 1), 1);
      loop.join();
      EXPECT_EQ(reason, ExitReason::ClearAndExit);
      char byte;
      // read returns 0 only once the manager has closed pair[0], its end of the pair.
      EXPECT_EQ(read(pair[1], &byte, 1), 0) << "the icon sees the manager's end";
      close(pair[1]);
    }
    EXPECT_TRUE(AllZero(store));
  }
}

// The second Listen, on the path the first already listens on, fails with an error that says so;
// neither loop is run.
TEST_F(ManagerLoopTest, SecondManagerOnALiveSocketRefusesToStart) {
  SecretStore store, other;
  SessionManager first(store, Socket()), second(other, Socket());
  std::string error;
  ASSERT_TRUE(first.Listen(error)) << error;
  EXPECT_FALSE(second.Listen(error));
  EXPECT_NE(error.find("already runs"), std::string::npos);
}

}  // namespace
