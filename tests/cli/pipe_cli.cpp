// `qm encrypt -` and `qm decrypt -` in pipelines: what goes in comes out,
// nothing is handed on before the checksum holds, and no temporary stays.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using qmtest::RunQm;

class PipeCli : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass", "pipe passphrase\n");
    // The spool's folder: checked empty after every run.
    if (const char* tmp = std::getenv("TMPDIR")) m_oldTmp = tmp;
    ::setenv("TMPDIR", m_tmp.Str().c_str(), 1);
  }
  void TearDown() override {
    if (m_oldTmp)
      ::setenv("TMPDIR", m_oldTmp->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    ProfileTest::TearDown();
  }
  qmtest::QmResult Qm(std::vector<std::string> args, const std::string& in, const std::string& out = "") {
    args.insert(args.end(), {"--passphrase-file", m_pass});
    return RunQm(args, in, out);
  }
  bool SpoolFolderEmpty() const { return fs::is_empty(m_tmp.Str()); }

  qmtest::TempDir m_dir, m_tmp;
  std::string m_pass;
  std::optional<std::string> m_oldTmp;
};

std::string Bytes(size_t size) {
  std::mt19937_64 random(size);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

TEST_F(PipeCli, RoundTripsThroughStandardInputAndOutput) {
  for (size_t size : {size_t(0), size_t(1) << 20, size_t(100) << 20}) {
    SCOPED_TRACE(size);
    const std::string plain = m_dir.Write("plain", Bytes(size));
    const std::string sealed = m_dir.File("sealed.qmp"), back = m_dir.File("back");
    const auto encrypted = Qm({"encrypt", "-", "-o", "-"}, plain, sealed);
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
    EXPECT_GT(fs::file_size(sealed), size);
    const auto decrypted = Qm({"decrypt", "-"}, sealed, back);
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
    EXPECT_TRUE(qmtest::ReadFile(back) == qmtest::ReadFile(plain));
    EXPECT_TRUE(SpoolFolderEmpty());
    fs::remove(sealed);
  }
}

// The name recorded for standard input comes from the output's name, so the
// file decrypts beside itself to what a user expects; -o gives any name.
TEST_F(PipeCli, StandardInputIsRecordedUnderTheOutputsName) {
  const std::string plain = m_dir.Write("plain", "tar bytes");
  const auto encrypted = Qm({"encrypt", "-", "-o", m_dir.File("dir.tar.qmp")}, plain);
  ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
  ASSERT_EQ(Qm({"decrypt", m_dir.File("dir.tar.qmp")}, "/dev/null").exitCode, 0);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("dir.tar")), "tar bytes");

  const auto named = Qm({"decrypt", m_dir.File("dir.tar.qmp"), "-o", m_dir.File("other")}, "/dev/null");
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("other")), "tar bytes");
  const auto again = Qm({"decrypt", m_dir.File("dir.tar.qmp"), "-o", m_dir.File("other")}, "/dev/null");
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("qm: error: " + m_dir.File("other") + " exists already; nothing was written"),
            std::string::npos)
      << again.err;
  m_dir.Write("other", "edited");
  const auto forced = Qm({"decrypt", m_dir.File("dir.tar.qmp"), "-o", m_dir.File("other"), "--force"}, "/dev/null");
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("other")), "tar bytes");

  ASSERT_EQ(Qm({"encrypt", "-"}, plain, m_dir.File("s.qmp")).exitCode, 0);
  ASSERT_EQ(Qm({"decrypt", m_dir.File("s.qmp"), "-C", m_dir.File("beside")}, "/dev/null").exitCode, 0);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("beside/stdin")), "tar bytes");
  EXPECT_TRUE(SpoolFolderEmpty());
}

// A wrong passphrase or a damaged file releases no byte of plain text.
TEST_F(PipeCli, NothingIsReleasedUnlessTheWholeFileChecksOut) {
  const std::string plain = m_dir.Write("plain", Bytes(300000));
  const std::string sealed = m_dir.File("sealed.qmp");
  ASSERT_EQ(Qm({"encrypt", "-", "-o", "-", "--no-compress"}, plain, sealed).exitCode, 0);
  std::string damaged = qmtest::ReadFile(sealed);
  damaged[damaged.size() - 1000] ^= 1;
  const std::string wrong = m_dir.Write("wrong", "another passphrase\n");
  struct Case {
    std::string input, pass;
  };
  for (const Case& c : {Case{m_dir.Write("damaged.qmp", damaged), m_pass}, Case{sealed, wrong}}) {
    SCOPED_TRACE(c.input + " " + c.pass);
    const auto run = RunQm({"decrypt", "-", "-o", "-", "--passphrase-file", c.pass}, c.input);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
    EXPECT_TRUE(SpoolFolderEmpty());
  }
}

TEST_F(PipeCli, MisusedDashesAreUsageErrors) {
  const std::string plain = m_dir.Write("plain", "x");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"encrypt", "-", plain}, {"encrypt", "-", "--archive", "-o", m_dir.File("a.qma")},
        {"encrypt", "-", "--wipe"}, {"decrypt", "-", plain}, {"decrypt", plain, plain, "-o", "-"},
        {"decrypt", plain, "-o", "-", "-C", m_dir.Str()}}) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    const auto run = Qm(args, plain);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(SpoolFolderEmpty());
}

}  // namespace
