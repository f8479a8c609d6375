// The library against a real manager process: started on demand, holding a
// key or a passphrase for the processing objects, ending on its time-out, a
// signal or the stop request, and answering no other user.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "crypto/key_kind.h"
#include "engine/files/crypt_processor.h"
#include "operations/outcome.h"
#include "quick/session_key.h"
#include "session_fixture.h"
#include "support/doubles/scripted_ui.h"

namespace {

using namespace qm::quick;

// Fixture for tests that run a real manager process. The base fixture's TearDown stops whatever
// manager a test left, so each test starts with none answering.
class SessionKeyTest : public qmtest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Every test here starts the manager program, so setup fails at once when the program cannot
    // be found.
    ASSERT_FALSE(ManagerProgram().empty()) << "qm-sesman is not beside the library";
  }

  // Stores a passphrase session by the same route the Session page takes. It fills a key-info
  // block and applies it with session setting 2 and a time-out in minutes.
  static void SetPassphrase(const char* text, unsigned minutes) {
    KeyInfoBlock block;
    ASSERT_TRUE(block.Fill(SecretKind::Passphrase, nullptr, text, std::strlen(text)));
    ASSERT_TRUE(ApplySession(2, block, minutes));
  }

  // Waits up to three seconds (on a loaded machine) for the manager to stop answering.
  static bool EndsSoon() {
    // The loop makes 60 polls of 50 ms each, 3000 ms in all. It returns true at the first poll
    // that gets no answer, and false if the manager still answers after the last one.
    for (int i = 0; i < 60; ++i) {
      if (!QueryManager()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The manager's process, as its socket tells it.
  pid_t ManagerPid() {
    // Reads SO_PEERCRED, the kernel's record of the listening process, so the pid comes from
    // whoever holds the socket. The result is 0 when connect or getsockopt fails, and callers
    // catch that with ASSERT_GT.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, Socket().c_str());
    ucred peer{};
    socklen_t size = sizeof peer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
      peer.pid = 0;
    close(fd);
    return peer.pid;
  }

  // m_ui records message boxes and hands out queued answers. m_scoped installs it for the
  // fixture's life and is declared after it, so it is built after m_ui and destroyed before it.
  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scoped{m_ui};
};

TEST_F(SessionKeyTest, PassphraseIsHeldAndLoadedIntoAProcessor) {
  // No manager is running yet, so the SetPassphrase below is what starts one on demand.
  EXPECT_FALSE(QueryManager());
  SetPassphrase("a session passphrase", 5);
  EXPECT_EQ(CQMRegistry().GetSession(), 2);

  ManagerStatus status;
  ASSERT_TRUE(QueryManager(&status));
  EXPECT_EQ(status.kind, SecretKind::Passphrase);
  // Five minutes reach the manager as 300 seconds. The lower bound leaves up to ten seconds for
  // the time between applying and querying.
  EXPECT_GT(status.remainingSeconds, 290u);
  EXPECT_LE(status.remainingSeconds, 300u);

  CCryptProcessor processor;
  processor.SetAlgMode(2);
  ASSERT_TRUE(LoadSessionKey(processor));
  EXPECT_STREQ(processor.Key().GetPassword(), "a session passphrase");
  // A passphrase session fills the processor's password rather than a key, so KeyBased stays
  // false. Success shows no message box.
  EXPECT_FALSE(processor.KeyBased());
  EXPECT_TRUE(m_ui.Boxes().empty());
}

TEST_F(SessionKeyTest, LongestPassphraseIsUsedWhole) {
  // A passphrase of kMaxPassphrase characters, to check that the block, the manager and the
  // processor each carry it without cutting it short.
  const std::string longest(kMaxPassphrase, 'p');
  SetPassphrase(longest.c_str(), 5);
  CCryptProcessor processor;
  processor.SetAlgMode(2);
  ASSERT_TRUE(LoadSessionKey(processor));
  // The same passphrase typed in full recognises what the session key made.
  CCryptProcessor typed;
  typed.SetAlgMode(2);
  // The full typed passphrase, checked against the salt and key check the session produced, must
  // verify (1) and derive the same 32 key bytes. A dropped character would fail both checks.
  EXPECT_EQ(1, typed.Key().VerifySetPassword(longest.c_str(), processor.Key().GetSalt(),
                                             processor.Key().GetKeyCheck()));
  EXPECT_EQ(0, std::memcmp(typed.Key().GetKey(), processor.Key().GetKey(), 32));
}

TEST_F(SessionKeyTest, KeyIsLoadedOnlyIntoACipherOfItsSize) {
  CCryptProcessor source;
  source.SetAlgMode(2);  // AES: 32 key bytes and 16 IV bytes
  source.Key().GenerateNewKey();
  // GetIDKeyIV writes the 16 ID bytes followed by the key and IV. The block below takes the ID
  // from the front and then 32 + 16 = 48 secret bytes.
  uint8_t idKeyIv[300];
  source.Key().GetIDKeyIV(idKeyIv);
  KeyInfoBlock block;
  ASSERT_TRUE(block.Fill(SecretKind::Key, idKeyIv, idKeyIv + 16, 32 + 16));
  // Session setting 1 holds a key, applied here with a time-out of 0.
  ASSERT_TRUE(ApplySession(1, block, 0));
  EXPECT_EQ(CQMRegistry().GetSession(), 1);

  CCryptProcessor aes;
  aes.SetAlgMode(2);
  aes.SetKeyBased(true);
  ASSERT_TRUE(LoadSessionKey(aes));
  EXPECT_EQ(0, std::memcmp(aes.Key().GetKey(), source.Key().GetKey(), 32));
  EXPECT_EQ(0, std::memcmp(aes.Key().GetIV(), source.Key().GetIV(), 16));
  EXPECT_EQ(0, std::memcmp(aes.Key().GetKeyIDStr(), source.Key().GetKeyIDStr(), 16));

  // Blowfish's key and IV are longer: it never gets a key padded with zeros.
  CCryptProcessor blowfish;
  blowfish.SetAlgMode(4 * 1 + 2);
  blowfish.SetKeyBased(true);
  // This guard makes the check meaningful: Blowfish's key length plus block size must differ from
  // the 48 stored bytes.
  ASSERT_NE(blowfish.Cipher().MaxKeyLength() + blowfish.Cipher().BlockSize(), 48u);
  EXPECT_FALSE(LoadSessionKey(blowfish));
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, kCannotReadText);

  // A request's key follows the configured cipher the same way.
  qm::ops::KeyMaterial material;
  SecretKind kind = SecretKind::None;
  // The request path reads the cipher from the szBMode registry value rather than from a
  // processor. The test therefore switches that value to Blowfish and then back to AES.
  CQMRegistry().WriteBYTE(encreg::szBMode, 4 * 1 + 2, nullptr);
  EXPECT_FALSE(LoadSessionKey(material, &kind));
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  EXPECT_EQ(m_ui.Boxes()[1].text, kCannotReadText);
  CQMRegistry().WriteBYTE(encreg::szBMode, 2, nullptr);
  ASSERT_TRUE(LoadSessionKey(material, &kind));
  EXPECT_EQ(kind, SecretKind::Key);
  EXPECT_EQ(material.kind, qm::crypto::KeyKind::KeyBlock);
  // The material is the 16-byte ID followed by the 48 key and IV bytes, byte for byte what
  // GetIDKeyIV wrote.
  ASSERT_EQ(material.bytes.size(), 16u + 48u);
  EXPECT_EQ(0, std::memcmp(material.bytes.data(), idKeyIv, 64));
}

TEST_F(SessionKeyTest, WithoutAManagerLoadingWarnsAndTurnsTheSettingOff) {
  // The stored setting claims a session is in use, but no manager is running.
  CQMRegistry().WriteBYTE(encreg::szBSession, 2, nullptr);
  CCryptProcessor processor;
  processor.SetAlgMode(2);
  EXPECT_FALSE(LoadSessionKey(processor));
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, kNotFoundText);
  EXPECT_EQ(m_ui.Boxes()[0].caption, "Message");
  EXPECT_EQ(m_ui.Boxes()[0].flags, unsigned(MB_ICONWARNING));
  // Failing to find a manager resets the stored session setting to 0 as well as warning.
  EXPECT_EQ(CQMRegistry().GetSession(), 0);

  // Opening the Session page does the same to the setting, without a message.
  CQMRegistry().WriteBYTE(encreg::szBSession, 1, nullptr);
  SessionPageState page;
  // The page finds no manager and sets both its option and the stored setting to 0. The box count
  // stays at 1, so no new message appears.
  OpenSessionPage(page);
  EXPECT_EQ(page.option, 0);
  EXPECT_EQ(CQMRegistry().GetSession(), 0);
  EXPECT_EQ(m_ui.Boxes().size(), 1u);
}

TEST_F(SessionKeyTest, ApplyingAnEmptySecretWritesNothing) {
  CQMRegistry().WriteBYTE(encreg::szBSession, 0, nullptr);
  KeyInfoBlock empty;
  // A default block holds no secret. ApplySession refuses it with the zero-length message, leaves
  // the setting at 0 and starts no manager.
  EXPECT_FALSE(ApplySession(2, empty, 10));
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, kZeroLengthText);
  EXPECT_EQ(CQMRegistry().GetSession(), 0);
  EXPECT_FALSE(QueryManager());
}

TEST_F(SessionKeyTest, ManagerEndsOnEachOutsideWayOut) {
  // The time-out, given in seconds to the manager (the page speaks minutes).
  SetPassphrase("short-lived", 5);
  KeyInfoBlock block;
  ASSERT_TRUE(block.Fill(SecretKind::Passphrase, nullptr, "short-lived", 11));
  // WriteBlock takes seconds, unlike SetPassphrase's minutes. Rewriting the running manager's
  // block with 1 second makes it expire within EndsSoon's three seconds.
  ASSERT_TRUE(WriteBlock(block, SecretKind::Passphrase, 1));
  EXPECT_TRUE(QueryManager());
  EXPECT_TRUE(EndsSoon());
  // A manager ending on its time-out removes its socket file.
  EXPECT_FALSE(std::filesystem::exists(Socket()));

  // A signal.
  SetPassphrase("until a signal", 5);
  // The pid comes from the socket's peer credentials, so SIGTERM goes to the process that holds
  // the socket.
  const pid_t pid = ManagerPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(0, kill(pid, SIGTERM));
  EXPECT_TRUE(EndsSoon());

  // The page's stop, after its question.
  SetPassphrase("until stopped", 5);
  // StopSession asks first: IDNO leaves the manager running and returns false, while IDYES stops
  // it. The question stays the last box, so a successful stop adds no message after it.
  m_ui.QueueAnswer(IDNO);
  EXPECT_FALSE(StopSession());
  EXPECT_TRUE(QueryManager());
  m_ui.QueueAnswer(IDYES);
  EXPECT_TRUE(StopSession());
  EXPECT_TRUE(EndsSoon());
  EXPECT_EQ(m_ui.Boxes().back().text, kStopQuestionText);
}

TEST_F(SessionKeyTest, PeerOfAnotherUserIsNotAnswered) {
  SetPassphrase("not for nobody", 5);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string socketPath = Socket();

  // 1: could not connect; 2: connected and answered; 3: connected, no answer.
  const auto tryAsNobody = [&]() {
    // The child drops its group before its user, because after setuid it could no longer change
    // its group. Exit 9 marks a failed switch, and an abnormal end maps to -1.
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(9);
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, socketPath.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
      uint8_t message[kMaxMessage];
      // Sends a Read request, the one that would return the secret. A reply of any length counts
      // as answered.
      send(fd, message, EncodeRequest(message, Op::Read), MSG_NOSIGNAL);
      const ssize_t got = recv(fd, message, sizeof message, 0);
      _exit(got > 0 ? 2 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  // The private folder keeps the other user from the socket at all.
  EXPECT_EQ(tryAsNobody(), 1);
  // With folder and socket opened up, the manager's own check refuses.
  for (std::string path = socketPath; path.size() > 1; path = path.substr(0, path.rfind('/'))) {
    if (path == "/tmp") break;
    chmod(path.c_str(), path == socketPath ? 0666 : 0711);
  }
  // Connecting now succeeds, so 3 shows the manager accepted the connection but sent no reply to
  // the other user.
  EXPECT_EQ(tryAsNobody(), 3);
  ManagerStatus status;
  // Puts the folder back to owner-only before the owner's own query, which must still reach the
  // manager.
  chmod(Folder().c_str(), 0700);
  ASSERT_TRUE(QueryManager(&status));
  EXPECT_EQ(status.kind, SecretKind::Passphrase);
}

// A socket in the private folder that another user listens on: made while
// still this user and listened on after dropping to "nobody", which is what
// the client's peer check sees. It answers like a manager, so only that
// check keeps the client from trusting it.
TEST_F(SessionKeyTest, ManagerOfAnotherUserIsNeitherTrustedNorSentAnything) {
  // Binding as this user and then listening as another needs the right to change user ids.
  if (geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_NE(nobody->pw_uid, geteuid());
  const std::string socketPath = Socket();
  // The ready pipe tells the parent the child is listening. The result pipe carries back how many
  // bytes the child received.
  int ready[2], result[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(result));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(result[0]);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    // The socket is bound while still this user, so the file is made in the private folder. listen
    // comes after setresuid, so the credentials a connecting client reads are nobody's.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
        setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0 || listen(fd, 4) != 0)
      _exit(9);
    if (write(ready[1], "r", 1) != 1) _exit(9);
    // The values are -1 when nobody connected, 0 when a connection sent nothing, and otherwise the
    // count of bytes received.
    long received = -1;  // -1: nobody connected
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 3000) == 1) {
      const int peer = accept(fd, nullptr, nullptr);
      received = 0;
      uint8_t message[kMaxMessage + 1];
      pollfd incoming{peer, POLLIN, 0};
      if (peer >= 0 && poll(&incoming, 1, 1000) == 1) {
        const ssize_t got = recv(peer, message, sizeof message, 0);
        if (got > 0) {
          received = got;
          // Replies as a manager would, so only the client's own peer check can make QueryManager
          // fail.
          send(peer, message, EncodeStatusReply(message, SecretKind::Passphrase, 0), MSG_NOSIGNAL);
        }
      }
    }
    _exit(write(result[1], &received, sizeof received) == sizeof received ? 0 : 9);
  }
  close(ready[1]);
  close(result[1]);
  char byte = 0;
  // The parent has closed its write end, so a child that exits early gives end-of-file here and
  // leaves listening false.
  const bool listening = read(ready[0], &byte, 1) == 1;

  ManagerStatus status;
  const bool answered = listening && QueryManager(&status);
  long received = -2;
  // This blocks until the child reports, which takes at most about four seconds of polling.
  const bool reported = read(result[0], &received, sizeof received) == sizeof received;
  int exitStatus = 0;
  waitpid(child, &exitStatus, 0);
  close(ready[0]);
  close(result[0]);
  unlink(socketPath.c_str());

  ASSERT_TRUE(listening) << "the other user's socket was not set up";
  ASSERT_TRUE(reported);
  EXPECT_FALSE(answered);
  // A value of 0 or below means the client never connected or connected and sent nothing. A
  // positive count is bytes that reached the other user's socket.
  EXPECT_LE(received, 0) << "the client sent " << received << " bytes to another user's socket";
}

TEST_F(SessionKeyTest, FolderOpenToOthersIsRefused) {
  const std::string folder = Folder();
  ASSERT_EQ(0, chmod(folder.c_str(), 0755));
  std::string used, why;
  // The folder is now readable by group and others. SessionFolder returns false with a reason
  // naming it as open to other users.
  EXPECT_FALSE(SessionFolder(used, true, &why));
  EXPECT_NE(why.find("open to other users"), std::string::npos);
  KeyInfoBlock block;
  ASSERT_TRUE(block.Fill(SecretKind::Passphrase, nullptr, "x", 1));
  // ApplySession then fails with the cannot-start message, and no manager is left answering.
  EXPECT_FALSE(ApplySession(2, block, 1));
  ASSERT_FALSE(m_ui.Boxes().empty());
  EXPECT_EQ(m_ui.Boxes().back().text, kCannotStartText);
  EXPECT_FALSE(QueryManager());

  // Without XDG_RUNTIME_DIR the folder is per user under /tmp.
  unsetenv("XDG_RUNTIME_DIR");
  SessionFolder(used, false);
  // Restores XDG_RUNTIME_DIR from the profile fixture's runtime folder before checking the /tmp
  // path, which ends in the effective uid.
  setenv("XDG_RUNTIME_DIR", m_runtime.Str().c_str(), 1);
  EXPECT_EQ(used, "/tmp/quillmark-" + std::to_string(geteuid()));
}

// A manager that answers as running but refuses every write, so the stop
// request cannot get through.
TEST_F(SessionKeyTest, AManagerThatCannotBeStoppedIsReportedUnderTheProductName) {
  const std::string socketPath = Socket();
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(listener, 4));
  std::atomic<bool> serving{true};
  // Serves one connection at a time until serving turns false. The 50 ms poll lets it notice the
  // flag quickly.
  std::thread manager([&] {
    while (serving) {
      pollfd waiting{listener, POLLIN, 0};
      if (poll(&waiting, 1, 50) != 1) continue;
      const int peer = accept(listener, nullptr, nullptr);
      uint8_t message[kMaxMessage + 1];
      pollfd incoming{peer, POLLIN, 0};
      Request request;
      if (peer >= 0 && poll(&incoming, 1, 1000) == 1) {
        const ssize_t got = recv(peer, message, sizeof message, 0);
        if (got > 0 && ParseRequest(std::span<const uint8_t>(message, size_t(got)), request)) {
          // Status requests get a running passphrase status with 60 seconds left. Every other
          // request, the stop request included, gets BadRequest.
          const size_t length = request.op == Op::Status ? EncodeStatusReply(message, SecretKind::Passphrase, 60)
                                                         : EncodeBareReply(message, ReplyStatus::BadRequest);
          send(peer, message, length, MSG_NOSIGNAL);
        }
      }
      if (peer >= 0) close(peer);
    }
  });

  KeyInfoBlock block;
  // An empty block with setting 0 meets a manager that answers but cannot be stopped. The first
  // box checked below shows it reports cannot-terminate.
  const bool applied = ApplySession(0, block, 1);
  m_ui.QueueAnswer(IDYES);
  const bool stopped = StopSession();
  // Clearing the flag before join lets the thread leave its loop after its current poll.
  serving = false;
  manager.join();
  close(listener);
  unlink(socketPath.c_str());

  EXPECT_FALSE(applied);
  EXPECT_FALSE(stopped);
  // Box 1 is the stop question. Boxes 0 and 2 are the two failure reports checked below, each with
  // the product-name caption and no icon bits.
  ASSERT_EQ(m_ui.Boxes().size(), 3u) << "apply's report, the stop question, stop's report";
  for (size_t i : {size_t(0), size_t(2)}) {
    EXPECT_EQ(m_ui.Boxes()[i].text, kCannotTerminateText);
    EXPECT_EQ(m_ui.Boxes()[i].caption, "Quillmark");
    EXPECT_EQ(m_ui.Boxes()[i].flags & MB_ICONMASK, 0u) << "no icon";
  }
}

}  // namespace
