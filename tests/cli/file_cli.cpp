// `qm encrypt` and `qm decrypt` run as a user would run them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <thread>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class FileCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass.txt", "a passphrase\n");
  }

  qmtest::QmResult Qm(std::vector<std::string> args, const std::string& passFile = "") {
    args.push_back("--passphrase-file");
    args.push_back(passFile.empty() ? m_pass : passFile);
    return qmtest::RunQm(args);
  }

  bool OnlyFiles(const fs::path& folder, std::vector<std::string> expected) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    return names == expected;
  }

  qmtest::TempDir m_dir;
  std::string m_pass;
};

TEST_F(FileCliTest, EncryptThenDecryptOneFile) {
  const std::string source = m_dir.Write("doc.txt", std::string(200000, 'q'));
  auto result = Qm({"encrypt", source, "--code", "7", "--compress"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string encrypted = qmtest::ReadFile(source + ".qmp");
  ASSERT_GT(encrypted.size(), 49u);
  EXPECT_EQ(uint8_t(encrypted[6]), 7);
  EXPECT_EQ(uint8_t(encrypted[5]), 2);

  result = Qm({"decrypt", source + ".qmp", "-C", m_dir.File("out")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/doc.txt")), std::string(200000, 'q'));
}

TEST_F(FileCliTest, SeveralFilesIntoAFolderAndIntoAnArchive) {
  const std::string a = m_dir.Write("a.txt", "alpha"), b = m_dir.Write("b.txt", "beta");
  fs::create_directory(m_dir.Path() / "enc");
  auto result = Qm({"encrypt", a, b, "-o", m_dir.File("enc"), "--algorithm", "twofish", "--mode", "cbc"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(OnlyFiles(m_dir.Path() / "enc", {"a.txt.qmp", "b.txt.qmp"}));
  result = Qm({"decrypt", m_dir.File("enc/a.txt.qmp"), m_dir.File("enc/b.txt.qmp")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("enc/b.txt")), "beta");

  result = Qm({"encrypt", a, b, "--archive", "-o", m_dir.File("all.qma")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(uint8_t(qmtest::ReadFile(m_dir.File("all.qma"))[5]) & 4, 4);
  result = Qm({"decrypt", m_dir.File("all.qma")});
  EXPECT_NE(result.err.find("is an archive"), std::string::npos) << result.err;

  result = qmtest::RunQm({"encrypt", a, "--archive", "--passphrase-file", m_pass});
  EXPECT_EQ(result.exitCode, 2) << "an archive needs -o";
}

TEST_F(FileCliTest, WipeRemovesTheSourcesOnlyWhenAsked) {
  const std::string kept = m_dir.Write("kept.txt", "stays"), gone = m_dir.Write("gone.txt", "goes");
  auto result = Qm({"encrypt", kept});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(kept));

  result = Qm({"encrypt", gone, "--wipe"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_NE(result.out.find("deleted."), std::string::npos) << result.out;
  result = Qm({"decrypt", gone + ".qmp"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(qmtest::ReadFile(gone), "goes");
}

TEST_F(FileCliTest, ACaseOnlyClashInAnArchiveKeepsTheOtherFileAndFails) {
  // Archive names ignore case where they are read, so README and readme
  // cannot both go in; the newer wins ("FILE EXISTS" 1), the other stays.
  const std::string upper = m_dir.Write("docs/README", "older");
  const std::string lower = m_dir.Write("docs/readme", "newer");
  fs::last_write_time(upper, fs::last_write_time(lower) - std::chrono::hours(1));
  const std::string archive = m_dir.File("docs.qma");
  auto result = Qm({"encrypt", m_dir.File("docs"), "--archive", "-o", archive, "--wipe"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("differs from its name only in case:\n" + upper), std::string::npos) << result.err;
  EXPECT_EQ(qmtest::ReadFile(upper), "older") << "a source left out of the archive was wiped";
  EXPECT_FALSE(fs::exists(lower));

  result = Qm({"archive", "list", archive, "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.find("README"), std::string::npos) << result.out;
  result = Qm({"archive", "extract", archive, "-C", m_dir.File("out")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/docs/readme")), "newer");
}

TEST_F(FileCliTest, WrongPassphraseWritesNothing) {
  const std::string source = m_dir.Write("s.txt", "secret");
  ASSERT_EQ(Qm({"encrypt", source, "-o", m_dir.File("s.qmp")}).exitCode, 0);
  const auto result = Qm({"decrypt", m_dir.File("s.qmp"), "-C", m_dir.File("out")},
                         m_dir.Write("wrong.txt", "not it\n"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("qm: error: Invalid password."), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(m_dir.File("out/s.txt")));
}

TEST_F(FileCliTest, InterruptLeavesNoPartialOutput) {
  const std::string source = m_dir.File("big.bin");
  {
    std::ofstream out(source, std::ios::binary);
    const std::string block(1 << 20, 'b');
    for (int i = 0; i < 256; ++i) out << block;
  }
  fs::create_directory(m_dir.Path() / "enc");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(QM_BINARY, QM_BINARY, "encrypt", source.c_str(), "-o", m_dir.File("enc/big.qmp").c_str(),
            "--no-compress", "--passphrase-file", m_pass.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Interrupt once the output is being written.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::is_empty(m_dir.Path() / "enc") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(fs::is_empty(m_dir.Path() / "enc")) << "neither the output nor its temporary file stays";
}

}  // namespace
