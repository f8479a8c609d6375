// `qm pk-archive create` and `decrypt` run as a user would run them: a pair
// generated into the profile's rings, files sent to it, and the archive
// turned back into a key file and a plain archive that `qm archive` opens.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qm_runner.h"
#include "support/test_env.h"

using qmtest::RunQm;

namespace {

class PKArchiveCli : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    qmtest::ProfileTest::SetUp();
    m_pass = m_dir.Write("pass", "pk pass\n");
    const auto made = RunQm({"keypair", "generate", "--name", "Ann", "--email", "ann@example.org",
                             "--passphrase-file", m_pass});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    m_dir.Write("docs/a.txt", "first file\n");
    m_dir.Write("docs/b.txt", "second file\n");
  }

  std::string Path(const std::string& name) const { return m_dir.File(name); }

  qmtest::TempDir m_dir;
  std::string m_pass;
};

TEST_F(PKArchiveCli, SendAndOpenAgain) {
  const auto created = RunQm({"pk-archive", "create", "--to", "ann@example.org", Path("docs")});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  ASSERT_TRUE(std::filesystem::exists(Path("docs.qma"))) << created.out;
  EXPECT_NE(created.out.find("Ann <ann@example.org>"), std::string::npos) << created.out;

  const auto decrypted = RunQm({"pk-archive", "decrypt", Path("docs.qma"), "--passphrase-file", m_pass});
  ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_EQ(qmtest::ReadFile(Path("docs.qma.qmk")).size(), 64u);
  EXPECT_EQ(qmtest::ReadFile(Path("docs.qma.qma")), qmtest::ReadFile(Path("docs.qma")).substr(277));

  const std::string out = Path("out");
  const auto extracted = RunQm({"archive", "extract", Path("docs.qma.qma"), "-C", out, "-k", Path("docs.qma.qmk")});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(qmtest::ReadFile(out + "/docs/a.txt"), "first file\n");
  EXPECT_EQ(qmtest::ReadFile(out + "/docs/b.txt"), "second file\n");

  // The outputs exist now: a second run writes nothing and says how to go on.
  const auto again = RunQm({"pk-archive", "decrypt", Path("docs.qma"), "--passphrase-file", m_pass});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("already exists. You should specify a different name."), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("--key-out"), std::string::npos) << again.err;
  const auto named = RunQm({"pk-archive", "decrypt", Path("docs.qma"), "--passphrase-file", m_pass, "--key-out",
                            Path("k.qmk"), "--archive-out", Path("plain.qma")});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(qmtest::ReadFile(Path("k.qmk")), qmtest::ReadFile(Path("docs.qma.qmk")));
}

// The formats store no mode: a public-key archive is open to no one any of
// its sources was closed to, and so are the plain archive made from it and
// every entry extracted from that.
TEST_F(PKArchiveCli, APrivateSourceKeepsEveryStepPrivate) {
  struct Mask {
    mode_t old = ::umask(022);  // qm inherits it
    ~Mask() { ::umask(old); }
  } mask;
  ASSERT_EQ(::chmod(Path("docs/a.txt").c_str(), 0600), 0);
  const auto modeOf = [](const std::string& path) {
    struct stat status;
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
  };
  const auto created = RunQm({"pk-archive", "create", "--to", "ann@example.org", Path("docs")});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(modeOf(Path("docs.qma")), 0600u);
  const auto decrypted = RunQm({"pk-archive", "decrypt", Path("docs.qma"), "--passphrase-file", m_pass});
  ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_EQ(modeOf(Path("docs.qma.qma")), 0600u);
  const auto extracted =
      RunQm({"archive", "extract", Path("docs.qma.qma"), "-C", Path("out"), "-k", Path("docs.qma.qmk")});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(modeOf(Path("out/docs/b.txt")), 0600u) << "an entry of a source others could read, in a private archive";
}

TEST_F(PKArchiveCli, Refusals) {
  const auto several = RunQm({"pk-archive", "create", "--to", "ann@example.org", Path("docs/a.txt"), Path("docs/b.txt")});
  EXPECT_EQ(several.exitCode, 2) << "several paths need -o";
  const auto stranger = RunQm({"pk-archive", "create", "--to", "bob@example.org", Path("docs")});
  EXPECT_EQ(stranger.exitCode, 1);
  EXPECT_NE(stranger.err.find("no key matches"), std::string::npos) << stranger.err;

  ASSERT_EQ(RunQm({"pk-archive", "create", "--to", "ann@", "-o", Path("x.qma"), Path("docs/a.txt")}).exitCode, 1)
      << "an e-mail address must match whole";
  ASSERT_EQ(RunQm({"pk-archive", "create", "--to", "ann@example.org", "-o", Path("x.qma"), Path("docs/a.txt")}).exitCode,
            0);
  const std::string wrong = m_dir.Write("wrong", "not it\n");
  const auto badPassword = RunQm({"pk-archive", "decrypt", Path("x.qma"), "--passphrase-file", wrong});
  EXPECT_EQ(badPassword.exitCode, 1);
  EXPECT_NE(badPassword.err.find("Cannot read the private key. Password might be incorrect."), std::string::npos)
      << badPassword.err;
  EXPECT_FALSE(std::filesystem::exists(Path("x.qma.qmk")));
}

// The archive is written whole: an existing file under its name is replaced
// only on a yes or with --force, and is never touched otherwise.
TEST_F(PKArchiveCli, AnExistingArchiveIsReplacedOnlyWhenAgreed) {
  constexpr char kOld[] = "kept from before";
  const struct {
    const char* name;
    std::vector<std::string> flags;
    bool terminal;
    const char* typed;
    int exitCode;
    bool replaced;
  } cases[] = {
      {"no terminal", {}, false, "", 1, false},
      {"--skip-existing", {"--skip-existing"}, false, "", 0, false},
      {"--force", {"--force"}, false, "", 0, true},
      {"terminal, no", {}, true, "n\n", 1, false},
      {"terminal, yes", {}, true, "y\n", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = m_dir.Write("x.qma", kOld);
    std::vector<std::string> args{"pk-archive", "create", "--to", "ann@example.org", "-o", out, Path("docs")};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const auto run = c.terminal ? qmtest::RunQmOnTerminal(args, c.typed) : RunQm(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_EQ(qmtest::ReadFile(out) != kOld, c.replaced);
    if (!c.replaced) {
      EXPECT_NE((run.out + run.err).find(out), std::string::npos) << run.out << run.err;
    }
  }
}

// A cut or damaged public-key archive fails, and neither a key file nor a
// plain archive that would not open is left behind.
TEST_F(PKArchiveCli, ACutOrDamagedArchiveWritesNothing) {
  const auto created = RunQm({"pk-archive", "create", "--to", "ann@example.org", Path("docs")});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  const std::string whole = qmtest::ReadFile(Path("docs.qma"));
  ASSERT_GT(whole.size(), 300u);
  std::string flipped = whole;
  flipped[whole.size() - 10] ^= 0x20;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut inside an entry", whole.substr(0, whole.size() - 7)},
      {"cut after the header", whole.substr(0, 277)},
      {"a byte changed", flipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::TempDir dir;
    const std::string archive = dir.Write("in.qma", c.bytes);
    const auto run = RunQm({"pk-archive", "decrypt", archive, "--passphrase-file", m_pass});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("qm: error: Wrong file checksum."), std::string::npos) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"in.qma"}) << "written: " << run.out;
  }
}

}  // namespace
