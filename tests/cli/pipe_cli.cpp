// `qm encrypt -` and `qm decrypt -` in pipelines: what goes in comes out,
// nothing is handed on before the checksum holds, and no temporary stays.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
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

// Records the names made in a folder, and where each one was renamed to.
class CreatedNames {
 public:
  explicit CreatedNames(const std::string& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~CreatedNames() { ::close(m_fd); }
  // Names created that did not end up as `keep` by a rename or by name.
  std::set<std::string> Other(const std::string& keep) {
    Drain();
    std::set<std::string> other;
    for (const std::string& name : m_created)
      if (name != keep && m_renamedTo[name] != keep) other.insert(name);
    return other;
  }

 private:
  void Drain() {
    alignas(inotify_event) char buffer[65536];
    std::map<uint32_t, std::string> from;
    for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = event->len ? event->name : "";
        if (event->mask & IN_CREATE) m_created.push_back(name);
        if (event->mask & IN_MOVED_FROM) from[event->cookie] = name;
        if (event->mask & IN_MOVED_TO) m_renamedTo[from[event->cookie]] = name;
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
  }
  int m_fd;
  std::vector<std::string> m_created;
  std::map<std::string, std::string> m_renamedTo;
};

// Runs qm with a real pipe as its standard input, writing `data` into it;
// with `interrupt` it gets SIGINT while it still waits for the rest.
int RunFromPipe(const std::vector<std::string>& args, const std::string& data, bool interrupt) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[0], STDIN_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<char*> argv{const_cast<char*>(QM_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(QM_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[0]);
  ::signal(SIGPIPE, SIG_IGN);
  for (size_t at = 0; at < data.size();) {
    const ssize_t wrote = ::write(pipeFds[1], data.data() + at, data.size() - at);
    if (wrote <= 0) break;
    at += size_t(wrote);
  }
  if (interrupt) {
    ::usleep(300 * 1000);
    ::kill(child, SIGINT);
  }
  ::close(pipeFds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Plain text from a pipe goes straight into the encryption: no file but the
// encrypted output is named anywhere, and nothing is left in TMPDIR, even
// when the run is interrupted while reading.
TEST_F(PipeCli, EncryptingAPipeWritesNoOtherFile) {
  const std::string outFolder = m_dir.File("out");
  fs::create_directory(outFolder);
  const std::string plain = Bytes(3 << 20);
  {
    CreatedNames inTmp(m_tmp.Str()), inOut(outFolder);
    ASSERT_EQ(RunFromPipe({"encrypt", "-", "-o", outFolder + "/sealed.qmp", "--passphrase-file", m_pass}, plain,
                          false),
              0);
    EXPECT_EQ(inTmp.Other(""), std::set<std::string>());
    EXPECT_EQ(inOut.Other("sealed.qmp"), std::set<std::string>());
  }
  const auto back = Qm({"decrypt", outFolder + "/sealed.qmp", "-o", m_dir.File("back")}, "/dev/null");
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_TRUE(qmtest::ReadFile(m_dir.File("back")) == plain);
  EXPECT_TRUE(SpoolFolderEmpty());

  // The writer keeps the pipe open, so qm is still reading when it is stopped.
  CreatedNames inTmp(m_tmp.Str());
  EXPECT_EQ(RunFromPipe({"encrypt", "-", "-o", outFolder + "/cut.qmp", "--passphrase-file", m_pass},
                        Bytes(1 << 16), true),
            130);
  EXPECT_EQ(inTmp.Other(""), std::set<std::string>());
  EXPECT_TRUE(SpoolFolderEmpty());
  EXPECT_FALSE(fs::exists(outFolder + "/cut.qmp"));
}

// A piped decrypt names no file at all: the encrypted spool has no name,
// and the plain bytes go to standard output alone, once the file has checked
// out; an interrupt while it still reads leaves nothing either.
TEST_F(PipeCli, DecryptingAPipeToStandardOutputNamesNoFile) {
  const std::string plain = Bytes(1 << 20);
  const std::string source = m_dir.Write("source", plain);
  const auto sealed = Qm({"encrypt", source, "-o", m_dir.File("sealed.qmp")}, "/dev/null");
  ASSERT_EQ(sealed.exitCode, 0) << sealed.err;
  const std::string encrypted = qmtest::ReadFile(m_dir.File("sealed.qmp"));
  // Standard output takes the bytes: a file beside the input that has the
  // entry's name is no output of this run.
  m_dir.Write("source", "stands beside the input");
  const auto streamed = Qm({"decrypt", m_dir.File("sealed.qmp"), "-o", "-"}, "/dev/null", m_dir.File("streamed"));
  ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
  EXPECT_TRUE(qmtest::ReadFile(m_dir.File("streamed")) == plain);
  EXPECT_EQ(qmtest::ReadFile(source), "stands beside the input");
  {
    CreatedNames inTmp(m_tmp.Str()), inDir(m_dir.Str());
    EXPECT_EQ(RunFromPipe({"decrypt", "-", "-o", "-", "--passphrase-file", m_pass}, encrypted, false), 0);
    EXPECT_EQ(inTmp.Other(""), std::set<std::string>());
    EXPECT_EQ(inDir.Other(""), std::set<std::string>());
  }
  CreatedNames inTmp(m_tmp.Str());
  EXPECT_EQ(RunFromPipe({"decrypt", "-", "-o", "-", "--passphrase-file", m_pass}, encrypted.substr(0, 1 << 16),
                        true),
            130);
  EXPECT_EQ(inTmp.Other(""), std::set<std::string>());
  EXPECT_TRUE(SpoolFolderEmpty());
}

}  // namespace
