// `qm session` and `--session` run as a user would run them, with a real
// session key manager in a runtime folder of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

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
