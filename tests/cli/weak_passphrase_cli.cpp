// A new passphrase that an offline search would find within a day is warned
// about on standard error wherever qm takes one, and still used; a passphrase
// that opens something already made is never judged.
#include <string>
#include <vector>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

constexpr char kWarning[] =
    "qm: warning: this passphrase would fall to an offline guess in less than a second (at a billion guesses a "
    "second); a longer one of several unrelated words is far stronger\n";

class WeakPassphraseCli : public qmtest::ProfileTest {
 protected:
  void TearDown() override {
    qmtest::RunQm({"session", "clear"});
    ProfileTest::TearDown();
  }
  qmtest::TempDir m_dir;
};

TEST_F(WeakPassphraseCli, EveryNewPassphraseIsJudgedAndNoneIsRefused) {
  const std::string weak = m_dir.Write("weak", "a\n");
  const std::string strong = m_dir.Write("strong", "orbit velvet quarry lantern\n");
  const std::string plain = m_dir.Write("plain.txt", "quarterly figures\n");
  // OUT stands for an output of the run's own, so the second run makes a new one too.
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"encrypt", {"encrypt", plain, "-o", "OUT.qmp"}},
      {"encrypt into an archive", {"encrypt", plain, "--archive", "-o", "OUT.qma"}},
      {"a new archive", {"archive", "add", "OUT-added.qma", plain}},
      {"session", {"session", "set", "--minutes", "1"}},
      {"key pair", {"keypair", "generate", "--name", "Ann", "--email", "ann@example.org"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& pass : {weak, strong}) {
      std::vector<std::string> args = c.args;
      for (std::string& arg : args)
        if (arg.rfind("OUT", 0) == 0) arg = m_dir.File((pass == weak ? "weak" : "strong") + arg.substr(3));
      args.insert(args.end(), {"--passphrase-file", pass});
      const qmtest::QmResult result = qmtest::RunQm(args);
      EXPECT_EQ(result.exitCode, 0) << result.err;
      const bool warned = result.err.find(kWarning) != std::string::npos;
      EXPECT_EQ(warned, pass == weak) << result.err;
      EXPECT_EQ(result.err.find("warning: this passphrase"), result.err.rfind("warning: this passphrase"))
          << "one warning only: " << result.err;
    }
  }
  // The weak passphrase made a file that it opens again, unjudged.
  const qmtest::QmResult opened = qmtest::RunQm(
      {"decrypt", m_dir.File("weak.qmp"), "-o", m_dir.File("back.txt"), "--passphrase-file", weak});
  EXPECT_EQ(opened.exitCode, 0) << opened.err;
  EXPECT_EQ(opened.err.find("warning"), std::string::npos) << opened.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("back.txt")), "quarterly figures\n");
}

TEST_F(WeakPassphraseCli, AStringEncryptedWithAWeakPassphraseIsWarnedAboutAndItsDecryptionIsNot) {
  const std::string weak = m_dir.Write("weak", "a\n");
  const qmtest::QmResult sealed =
      qmtest::RunQm({"string", "encrypt", "--passphrase-file", weak}, m_dir.Write("in", "hello"),
                    m_dir.File("sealed"));
  EXPECT_EQ(sealed.exitCode, 0) << sealed.err;
  EXPECT_EQ(sealed.err, kWarning);
  const qmtest::QmResult opened = qmtest::RunQm({"string", "decrypt", "--passphrase-file", weak}, m_dir.File("sealed"));
  EXPECT_EQ(opened.exitCode, 0) << opened.err;
  EXPECT_EQ(opened.err, "");
  // The string comes back padded to the cipher's block with zeros.
  EXPECT_EQ(opened.out.substr(0, 5), "hello");
}

}  // namespace
