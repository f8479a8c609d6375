// `qm session` and `--session` run as a user would run them, with a real
// session key manager in a runtime folder of the test's own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

// The running session key manager whose socket lies in this test's runtime
// folder; 0 when there is none.
pid_t ManagerOfThisTest() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime) return 0;
  DIR* proc = opendir("/proc");
  pid_t found = 0;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find("qm-sesman") != std::string::npos && line.find(runtime) != std::string::npos) found = pid;
  }
  closedir(proc);
  return found;
}

// How many times `needle` stands in the readable memory of process `pid`.
// Mappings past 256 MiB are reserves that a sanitizer's build maps (its
// shadow memory): no secret of the manager's lives there, and reading them
// would take hours.
size_t CopiesInMemory(pid_t pid, const std::string& needle) {
  constexpr unsigned long kLargest = 256ul << 20, kPiece = 1ul << 20;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  size_t copies = 0;
  std::string line, bytes;
  while (mem >= 0 && std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r') continue;
    if (to - from > kLargest) continue;
    // Pieces overlap by less than the needle, so each copy is counted once.
    for (unsigned long at = from; at < to; at += kPiece) {
      bytes.assign(std::min(kPiece + needle.size() - 1, to - at), '\0');
      const ssize_t got = ::pread(mem, bytes.data(), bytes.size(), off_t(at));
      if (got <= 0) break;
      bytes.resize(size_t(got));
      for (size_t found = bytes.find(needle); found != std::string::npos && found < kPiece;
           found = bytes.find(needle, found + 1))
        ++copies;
    }
  }
  if (mem >= 0) ::close(mem);
  return copies;
}

class SessionCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass.txt", "the session passphrase\n");
    m_plain = m_dir.Write("report.txt", "quarterly figures\n");
  }
  void TearDown() override {
    qmtest::RunQm({"session", "clear"});
    ProfileTest::TearDown();
  }

  qmtest::TempDir m_dir;
  std::string m_pass, m_plain;
};

TEST_F(SessionCliTest, PassphraseSetUsedForBothDirectionsAndCleared) {
  auto set = qmtest::RunQm({"session", "set", "--passphrase-file", m_pass, "--minutes", "15"});
  ASSERT_EQ(set.exitCode, 0) << set.err;

  auto status = qmtest::RunQm({"session", "status"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_EQ(status.out, "session passphrase, 15 minutes left\n");
  EXPECT_EQ(status.out.find("the session passphrase"), std::string::npos);
  EXPECT_EQ(qmtest::RunQm({"config", "get", "SESSION"}).out, "2\n");
  const nlohmann::json held = nlohmann::json::parse(qmtest::RunQm({"session", "status", "--json"}).out);
  EXPECT_EQ(held["held"], true);
  EXPECT_EQ(held["kind"], "passphrase");
  EXPECT_GT(held["remaining_seconds"].get<int>(), 14 * 60);

  const std::string sealed = m_dir.File("report.qmp");
  auto encrypt = qmtest::RunQm({"encrypt", "--session", m_plain, "-o", sealed});
  ASSERT_EQ(encrypt.exitCode, 0) << encrypt.err;
  // Sealed with the session passphrase itself: it opens with the same
  // passphrase given another way, and with --session.
  auto byFile = qmtest::RunQm({"decrypt", "--passphrase-file", m_pass, sealed, "-C", m_dir.File("a")});
  ASSERT_EQ(byFile.exitCode, 0) << byFile.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("a/report.txt")), "quarterly figures\n");
  auto bySession = qmtest::RunQm({"decrypt", "--session", sealed, "-C", m_dir.File("b")});
  ASSERT_EQ(bySession.exitCode, 0) << bySession.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("b/report.txt")), "quarterly figures\n");

  auto clear = qmtest::RunQm({"session", "clear"});
  EXPECT_EQ(clear.exitCode, 0) << clear.err;
  EXPECT_EQ(qmtest::RunQm({"session", "status"}).exitCode, 1);
  const auto none = qmtest::RunQm({"session", "status", "--json"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(nlohmann::json::parse(none.out), (nlohmann::json{{"held", false}, {"kind", "none"}, {"remaining_seconds", nullptr}}));
  EXPECT_EQ(qmtest::RunQm({"config", "get", "SESSION"}).out, "0\n");
}

// The manager keeps its secret in one locked page and nowhere else: no copy
// on its stack (a lazily bound call would spill the registers that carried
// it), and none of a passphrase it no longer holds.
TEST_F(SessionCliTest, TheManagerHoldsOneCopyOfThePassphraseAndNoneOfAnEarlierOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "reading the manager's memory takes root here";
  const std::string first = "ZqX9 first session marker", second = "Wv7K second session marker";
  const std::string pass = m_dir.Write("marker.txt", first + "\n");
  ASSERT_EQ(qmtest::RunQm({"session", "set", "--passphrase-file", pass}).exitCode, 0);
  const pid_t manager = ManagerOfThisTest();
  ASSERT_GT(manager, 0);
  EXPECT_EQ(CopiesInMemory(manager, first), 1u);

  m_dir.Write("marker.txt", second + "\n");
  ASSERT_EQ(qmtest::RunQm({"session", "set", "--passphrase-file", pass}).exitCode, 0);
  EXPECT_EQ(CopiesInMemory(manager, second), 1u);
  EXPECT_EQ(CopiesInMemory(manager, first), 0u);
}

TEST_F(SessionCliTest, KeyFileBecomesTheSessionKey) {
  const std::string keyFile = m_dir.File("session.qmk");
  ASSERT_EQ(qmtest::RunQm({"key", "generate", keyFile}).exitCode, 0);
  auto set = qmtest::RunQm({"session", "set", "--key-file", keyFile, "--minutes", "0"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(qmtest::RunQm({"session", "status"}).out, "session key, no time-out\n");
  EXPECT_EQ(qmtest::RunQm({"config", "get", "SESSION"}).out, "1\n");

  const std::string sealed = m_dir.File("report.qmp");
  auto encrypt = qmtest::RunQm({"encrypt", "--session", m_plain, "-o", sealed});
  ASSERT_EQ(encrypt.exitCode, 0) << encrypt.err;
  auto decrypt = qmtest::RunQm({"decrypt", "-k", keyFile, sealed, "-C", m_dir.File("out")});
  ASSERT_EQ(decrypt.exitCode, 0) << decrypt.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/report.txt")), "quarterly figures\n");

  // A cipher whose key is another size is refused rather than padded.
  auto other = qmtest::RunQm({"encrypt", "--session", "--algorithm", "blowfish", m_plain, "-o", m_dir.File("b.qmp")});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.err.find("not a key of the chosen cipher"), std::string::npos) << other.err;
}

TEST_F(SessionCliTest, SessionWithoutAManagerFailsAndTurnsTheSettingOff) {
  ASSERT_EQ(qmtest::RunQm({"config", "set", "SESSION", "2"}).exitCode, 0);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"encrypt", "--session", m_plain, "-o", m_dir.File("x.qmp")},
        std::vector<std::string>{"archive", "list", "--session", m_dir.File("none.qma")},
        std::vector<std::string>{"string", "encrypt", "--session"}}) {
    auto run = qmtest::RunQm(command);
    EXPECT_EQ(run.exitCode, 1) << command[0];
    EXPECT_NE(run.err.find("password is not found in memory. To use session key, define it again."),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(qmtest::RunQm({"config", "get", "SESSION"}).out, "0\n");
  EXPECT_EQ(qmtest::RunQm({"session", "status"}).exitCode, 1);
}

TEST_F(SessionCliTest, SetRefusesABadSourceAndStartsNothing) {
  const std::string empty = m_dir.Write("empty.txt", "\n");
  EXPECT_EQ(qmtest::RunQm({"session", "set", "--passphrase-file", empty}).exitCode, 1);
  EXPECT_EQ(qmtest::RunQm({"session", "set", "--passphrase-file", m_pass, "--minutes", "1001"}).exitCode, 2);
  EXPECT_EQ(qmtest::RunQm({"session", "set", "--key-file", m_plain + ".missing"}).exitCode, 1);
  EXPECT_EQ(qmtest::RunQm({"session", "status"}).exitCode, 1);
}

}  // namespace
