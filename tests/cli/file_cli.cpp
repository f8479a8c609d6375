// `qm encrypt` and `qm decrypt` run as a user would run them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class FileCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // Strong enough to draw no warning of its own, so standard error holds
    // only what a test looks for (and a run whose standard error is held
    // full is not stopped by one).
    m_pass = m_dir.Write("pass.txt", "orbit velvet quarry lantern\n");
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

// Ctrl-C, a kill and a closed terminal all cancel: no output and no
// temporary file stays, and the temporary file was the owner's alone.
TEST_F(FileCliTest, InterruptLeavesNoPartialOutput) {
  const std::string source = m_dir.File("big.bin");
  {
    std::ofstream out(source, std::ios::binary);
    const std::string block(1 << 20, 'b');
    for (int i = 0; i < 256; ++i) out << block;
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(m_dir.Path() / "enc");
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
    for (const auto& entry : fs::directory_iterator(m_dir.Path() / "enc"))
      EXPECT_EQ(entry.status().permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
          << entry.path();
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << "the status a shell gives the signal";
    EXPECT_TRUE(fs::is_empty(m_dir.Path() / "enc")) << "neither the output nor its temporary file stays";
  }
}

// A second signal while the run winds down ends it at once, with the
// status a shell gives the signal. The run is held in its winding down by an
// error stream that is full and that nobody reads, so the second signal
// cannot come too late.
TEST_F(FileCliTest, ASecondSignalEndsAWindingDownRunAtOnce) {
  const std::string source = m_dir.File("big.bin");
  {
    std::ofstream out(source, std::ios::binary);
    const std::string block(1 << 20, 'b');
    for (int i = 0; i < 128; ++i) out << block;
  }
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    fs::remove_all(m_dir.Path() / "enc");
    fs::create_directory(m_dir.Path() / "enc");
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    while (::write(err[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(err[1], F_SETFL, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(err[1], 2);
      ::execl(QM_BINARY, QM_BINARY, "encrypt", source.c_str(), "-o", m_dir.File("enc/big.qmp").c_str(),
              "--no-compress", "--passphrase-file", m_pass.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::is_empty(m_dir.Path() / "enc") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_FALSE(fs::is_empty(m_dir.Path() / "enc")) << "the output was never begun";
    ::kill(child, c.signal);
    // The cancel has run once its temporary file is gone; the message that
    // follows cannot be written.
    while (!fs::is_empty(m_dir.Path() / "enc") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "still winding down";
    ::kill(child, c.signal);
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < patience)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the second signal did not end the run";
    }
    ::close(err[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_TRUE(fs::is_empty(m_dir.Path() / "enc"));
  }
}

}  // namespace

namespace {

size_t Warnings(const std::string& err) {
  size_t count = 0;
  for (size_t at = err.find("qm: warning: "); at != std::string::npos; at = err.find("qm: warning: ", at + 1)) ++count;
  return count;
}

struct WarningCase {
  std::vector<std::string> args;
  const char* warning;  // what the one line names, or null for none
};

// Where one key and IV cover several files or entries (a key file, an
// archive), a mode that leaks under such reuse earns one line saying what
// leaks and how to choose CBC. CBC gets none, and neither do the files of a
// passphrase run, each of which has a key of its own.
TEST_F(FileCliTest, ModesThatLeakUnderOneKeyForManyAreWarnedAbout) {
  const std::string a = m_dir.Write("a.txt", "alpha"), b = m_dir.Write("b.txt", "beta");
  const std::string key = m_dir.File("k.qmk");
  ASSERT_EQ(qmtest::RunQm({"key", "generate", key}).exitCode, 0);
  const std::string pass = m_pass;
  fs::create_directory(m_dir.Path() / "out");
  const WarningCase cases[] = {
      {{"encrypt", a, b, "-o", m_dir.File("out"), "--mode", "ofb", "--passphrase-file", pass}, nullptr},
      {{"encrypt", a, "-o", m_dir.File("k1.qmp"), "-k", key, "--mode", "ofb"}, "Output Feedback"},
      {{"encrypt", a, "-o", m_dir.File("k2.qmp"), "-k", key, "--mode", "cfb"}, "Cipher Feedback"},
      {{"encrypt", a, "-o", m_dir.File("k3.qmp"), "-k", key, "--mode", "ecb"}, "Electronic Code Book"},
      {{"encrypt", a, "-o", m_dir.File("k4.qmp"), "-k", key, "--mode", "cbc"}, nullptr},
      {{"encrypt", a, "-o", m_dir.File("k5.qmp"), "-k", key}, nullptr},
      {{"encrypt", a, b, "--archive", "-o", m_dir.File("p.qma"), "--mode", "ofb", "--passphrase-file", pass},
       "Output Feedback"},
      {{"encrypt", a, b, "--archive", "-o", m_dir.File("c.qma"), "--passphrase-file", pass}, nullptr},
      {{"archive", "add", m_dir.File("n.qma"), a, "--mode", "cfb", "--passphrase-file", pass}, "Cipher Feedback"},
      // An archive keeps the mode of its first entry, whatever is asked for now.
      {{"archive", "add", m_dir.File("n.qma"), b, "--mode", "cbc", "--passphrase-file", pass}, "Cipher Feedback"},
      {{"archive", "replace", m_dir.File("n.qma"), "a.txt", b, "--passphrase-file", pass}, "Cipher Feedback"},
      {{"archive", "add", m_dir.File("c.qma"), m_dir.Write("c.txt", "gamma"), "--passphrase-file", pass}, nullptr},
  };
  for (const WarningCase& c : cases) {
    const auto result = qmtest::RunQm(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + ": " + result.err);
    ASSERT_EQ(result.exitCode, 0);
    if (!c.warning) {
      EXPECT_EQ(Warnings(result.err), 0u);
      continue;
    }
    EXPECT_EQ(Warnings(result.err), 1u);
    const size_t at = result.err.find("qm: warning: ");
    const std::string line = result.err.substr(at, result.err.find('\n', at) - at);
    EXPECT_NE(line.find(c.warning), std::string::npos);
    EXPECT_NE(line.find("CBC"), std::string::npos) << "says how to choose the safe mode";
  }
}

}  // namespace

namespace {

// `qm salvage` keeps the pieces before the damage beside the file, says how
// much, and fails; an intact file comes back whole and the run succeeds.
TEST_F(FileCliTest, SalvageKeepsThePiecesBeforeTheDamage) {
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += std::to_string(i * 7919 % 100003) + " ";
  const std::string source = m_dir.Write("notes.txt", text);
  ASSERT_EQ(Qm({"encrypt", source, "--compress"}).exitCode, 0);
  std::string bytes = qmtest::ReadFile(source + ".qmp");
  std::filesystem::remove(source);
  bytes[bytes.size() - 8] ^= 0x10;  // in the last piece
  m_dir.Write("notes.txt.qmp", bytes);

  const auto salvaged = Qm({"salvage", source + ".qmp"});
  EXPECT_EQ(salvaged.exitCode, 1);
  EXPECT_EQ(salvaged.out, "kept 196608 bytes (3 of 4 pieces) in " + source + ".partial\n");
  EXPECT_EQ(salvaged.err, "qm: error: The file is damaged: 3 of 4 pieces (196608 bytes) were kept, the rest is lost.\n");
  EXPECT_EQ(qmtest::ReadFile(source + ".partial"), text.substr(0, 196608));

  const auto again = Qm({"salvage", source + ".qmp"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("notes.txt.partial exists already"), std::string::npos) << again.err;

  const auto archive = Qm({"salvage", m_dir.Write("x.qma", "an archive by its name")});
  EXPECT_EQ(archive.exitCode, 1);
  EXPECT_NE(archive.err.find("'qm archive salvage' recovers its intact entries"), std::string::npos) << archive.err;

  const std::string other = m_dir.Write("other.txt", "whole");
  ASSERT_EQ(Qm({"encrypt", other}).exitCode, 0);
  const auto whole = Qm({"salvage", other + ".qmp", "--json"});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  const nlohmann::json report = nlohmann::json::parse(whole.out);
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["bytes"], 5);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("other.txt.partial")), "whole");
}

}  // namespace
