// What qm writes from a file is open to no more users than that file was,
// and an encrypted file that holds more than its one entry is not taken for
// a whole one.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

using qmtest::ModeOf;
using qmtest::Octal;

class FileModesCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // qm inherits it.
    m_oldMask = ::umask(022);
    m_pass = m_dir.Write("pass.txt", "a passphrase\n");
  }
  void TearDown() override {
    ::umask(m_oldMask);
    ProfileTest::TearDown();
  }

  qmtest::QmResult Qm(std::vector<std::string> args) {
    args.push_back("--passphrase-file");
    args.push_back(m_pass);
    return qmtest::RunQm(args);
  }

  mode_t m_oldMask = 022;
  qmtest::TempDir m_dir;
  std::string m_pass;
};

// With umask 022 every output made from a file of mode M gets M less what
// the umask takes: never more, and a private file comes back private.
TEST_F(FileModesCliTest, EncryptDecryptAndArchivesCarryTheSourcesBits) {
  for (const unsigned mode : {0600u, 0640u, 0644u}) {
    SCOPED_TRACE(Octal(mode));
    const std::string folder = "m" + Octal(mode);
    const std::string source = m_dir.Write(folder + "/in/doc.txt", "contents " + folder);
    ASSERT_EQ(::chmod(source.c_str(), mode), 0);
    const auto expect = [&](const std::string& path, const char* what) {
      const unsigned got = ModeOf(path);
      EXPECT_EQ(got & ~mode, 0u) << what << " is " << Octal(got);
      EXPECT_EQ(got, mode & 0644) << what << " is " << Octal(got);
    };

    const std::string archive = m_dir.File(folder + "/doc.qma");
    auto result = Qm({"archive", "add", archive, source});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expect(archive, "new archive");
    result = Qm({"archive", "extract", archive, "-C", m_dir.File(folder + "/extracted")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expect(m_dir.File(folder + "/extracted/doc.txt"), "extracted entry");

    // The source goes, so only the encrypted file can carry its mode.
    result = Qm({"encrypt", source, "--wipe"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_FALSE(fs::exists(source));
    expect(source + ".qmp", "encrypted file");
    result = Qm({"decrypt", source + ".qmp"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(qmtest::ReadFile(source), "contents " + folder);
    expect(source, "decrypted file");
  }
}

// A `.qmp` holds one entry: bytes after it (a second file joined on, or
// anything appended) are damage. The entry itself checked out, so its
// output is still written, but the run fails and says how much follows.
TEST_F(FileModesCliTest, BytesAfterTheEntryAreReportedAsDamage) {
  const std::string a = m_dir.Write("a.txt", std::string(70000, 'a'));
  const std::string b = m_dir.Write("b.txt", "bee");
  ASSERT_EQ(Qm({"encrypt", a, b}).exitCode, 0);
  const std::string first = qmtest::ReadFile(a + ".qmp"), second = qmtest::ReadFile(b + ".qmp");
  std::string noise(1000, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = char(random());

  auto result = Qm({"verify", a + ".qmp"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("all good"), std::string::npos) << result.out;

  struct Case {
    const char* name;
    std::string tail;
  } cases[] = {{"joined", second}, {"noise", noise}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = m_dir.Write(std::string(c.name) + ".qmp", first + c.tail);
    const std::string message =
        damaged + " has " + std::to_string(c.tail.size()) +
        " bytes after its encrypted data; it may be damaged or two files joined.";

    result = Qm({"verify", damaged});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("all good"), std::string::npos) << result.out;

    const std::string out = m_dir.File(std::string(c.name) + "-out");
    result = Qm({"decrypt", damaged, "-C", out});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_EQ(qmtest::ReadFile(out + "/a.txt"), std::string(70000, 'a'));
    EXPECT_FALSE(fs::exists(out + "/b.txt"));
  }
}

}  // namespace
