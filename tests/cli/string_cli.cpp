// `qm string encrypt|decrypt` run as a user would run it, with data on stdin.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

// Runs qm with stdin read from `inputPath`, outside any controlling terminal
// so that a passphrase question can never wait for a person.
qmtest::QmResult RunWithInput(const std::vector<std::string>& args, const std::string& inputPath) {
  // The out and err files live in `capture`, which must still exist when they are read after the
  // child ends.
  qmtest::TempDir capture;
  const std::string outPath = capture.File("out"), errPath = capture.File("err");
  std::vector<char*> argv{const_cast<char*>(QM_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  qmtest::QmResult result;
  // If the fork fails, the result keeps exitCode -1 and empty streams, and every exit-code check
  // then fails.
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    ::setsid();
    // Any open or dup2 that fails ends the child with code 127, which shows up as a mismatched
    // exit code in the test.
    const int in = ::open(inputPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    ::execv(QM_BINARY, argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A child killed by a signal leaves exitCode at -1.
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = qmtest::ReadFile(outPath);
  result.err = qmtest::ReadFile(errPath);
  return result;
}

class StringCli : public qmtest::ProfileTest {
 protected:
  // Each call writes to a new file, in0, in1 and so on, so an encrypt input and the decrypt input
  // made from its output never overwrite each other.
  std::string Input(const std::string& bytes) { return m_dir.Write("in" + std::to_string(m_count++), bytes); }

  // Encrypts `plain`, then decrypts what came out, both with `extra` arguments.
  std::string RoundTrip(const std::string& plain, std::vector<std::string> encryptArgs,
                        std::vector<std::string> decryptArgs) {
    encryptArgs.insert(encryptArgs.begin(), {"string", "encrypt"});
    const auto enc = RunWithInput(encryptArgs, Input(plain));
    EXPECT_EQ(enc.exitCode, 0) << enc.err;
    // Encrypting must print nothing on stderr, not even a warning.
    EXPECT_EQ(enc.err, "");
    decryptArgs.insert(decryptArgs.begin(), {"string", "decrypt"});
    // The cipher text of the first run is the stdin of the second.
    const auto dec = RunWithInput(decryptArgs, Input(enc.out));
    EXPECT_EQ(dec.exitCode, 0) << dec.err;
    m_lastCipher = enc.out;
    return dec.out;
  }

  qmtest::TempDir m_dir;
  int m_count = 0;
  std::string m_lastCipher;
};

// kText is 35 bytes: 15 for the first line, 2 control bytes and 18 after them, including a line
// feed and two bytes outside the printable range.
const std::string kText = "attack at dawn\n\x01\x02 with binary bytes";

TEST_F(StringCli, PassphraseFileRoundTrip) {
  // Only the first line of the file counts as the passphrase.
  const std::string pass = m_dir.Write("pass", "correct horse battery staple\nsecond line is ignored\n");
  std::string padded = kText;
  padded.resize(48, '\0');
  // Decryption returns the data followed by zero bytes up to 48, the next multiple of 16 after 35.
  EXPECT_EQ(RoundTrip(kText, {"--passphrase-file", pass}, {"--passphrase-file", pass}), padded);
  EXPECT_EQ(m_lastCipher.size(), 48u) << "the default MODE 2 is AES/CBC, in whole blocks";
  EXPECT_NE(m_lastCipher, kText);

  // The same passphrase through a descriptor and through a file without a
  // line end gives the same cipher text.
  const std::string bare = m_dir.Write("bare", "correct horse battery staple");
  const auto viaBare = RunWithInput({"string", "encrypt", "--passphrase-file", bare}, Input(kText));
  EXPECT_EQ(viaBare.out, m_lastCipher);
  // A CR LF ending the passphrase line is dropped just as a bare LF is, so the cipher text
  // matches.
  const auto viaFd = RunWithInput({"string", "encrypt", "--passphrase-fd", "0"}, Input("correct horse battery staple\r\n" + kText));
  EXPECT_EQ(viaFd.exitCode, 0) << viaFd.err;
  EXPECT_EQ(viaFd.out, m_lastCipher) << "the first line of fd 0 is the passphrase, the rest the data";
}

TEST_F(StringCli, CipherChoiceAndHex) {
  const std::string pass = m_dir.Write("pass", "orbit velvet quarry lantern\n");
  std::string padded = "hello";
  // "hello" is 5 bytes and comes back zero-padded to one 16-byte block under code 1.
  padded.resize(16, '\0');
  EXPECT_EQ(RoundTrip("hello", {"--passphrase-file", pass, "--code", "1"}, {"--passphrase-file", pass, "--code", "1"}),
            padded);
  EXPECT_EQ(m_lastCipher.size(), 16u);
  const std::string ecbCipher = m_lastCipher;
  // Naming the cipher and mode gives the same bytes as code 1, and the result decrypts with --code
  // 1.
  EXPECT_EQ(RoundTrip("hello", {"--passphrase-file", pass, "--algorithm", "AES", "--mode", "ecb"},
                      {"--passphrase-file", pass, "--code", "1"}),
            padded);
  EXPECT_EQ(m_lastCipher, ecbCipher) << "aes/ecb is code 1";

  // Triple DES in CBC mode uses 8-byte blocks: "hello" comes back with three zero bytes, and code
  // 34 decrypts it.
  EXPECT_EQ(RoundTrip("hello", {"--passphrase-file", pass, "--algorithm", "tripledes", "--mode", "cbc", "--hex"},
                      {"--passphrase-file", pass, "--code", "34", "--hex"}),
            std::string("hello\0\0\0", 8));
  EXPECT_EQ(m_lastCipher.size(), 17u) << "8 bytes as hex and a line end";
  // The 16 hex digits come first; position 16 holds the line feed, the first character that is not
  // a hex digit.
  EXPECT_EQ(m_lastCipher.find_first_not_of("0123456789abcdef"), 16u);
}

TEST_F(StringCli, KeyFileSources) {
  std::string block(64, '\0');
  // The key bytes follow i*13+7, wrapping within a char, so the 64 bytes are not all alike.
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 13 + 7);
  const std::string key = m_dir.Write("k.qmk", block);
  // -k and --key-file are both accepted as the way to name the key file.
  EXPECT_EQ(RoundTrip(kText, {"-k", key, "--code", "4"}, {"--key-file", key, "--code", "4"}), kText);

  struct Case {
    const char* name;
    std::string keyFile;
    std::string error;
  } cases[] = {
      {"missing", m_dir.File("none.qmk"), "qm: error: Invalid encryption key or file content is corrupted.\n"},
      {"wrong size", m_dir.Write("short.qmk", block.substr(1)),
       "qm: error: Failed to read key file. Probably, the archive was not encrypted with the maximal key length.\n"},
  };
  for (const auto& c : cases) {
    const auto result = RunWithInput({"string", "encrypt", "-k", c.keyFile}, Input(kText));
    EXPECT_EQ(result.exitCode, 1) << c.name;
    // The library's message comes first; a hint may follow it.
    EXPECT_EQ(result.err.rfind(c.error, 0), 0u) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.name;
  }
}

// Each case expects exit 2 for a refused option or combination and exit 1 for bad input or a
// missing source. Both kinds must begin stderr with "qm: error: " and print nothing on stdout.
TEST_F(StringCli, UsageAndInputErrors) {
  const std::string pass = m_dir.Write("pass", "pw\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
  } cases[] = {
      {{"string", "encrypt", "--passphrase-file", pass, "--code", "41"}, "x", 2},
      {{"string", "encrypt", "--passphrase-file", pass, "--code", "0"}, "x", 2},
      {{"string", "encrypt", "--passphrase-file", pass, "--algorithm", "rot13"}, "x", 2},
      {{"string", "encrypt", "--passphrase-file", pass, "--code", "3", "--mode", "ofb"}, "x", 2},
      {{"string", "encrypt", "--passphrase-file", pass, "-k", pass}, "x", 2},
      {{"string", "encrypt", "--passphrase", "pw"}, "x", 2},
      {{"string", "decrypt", "--passphrase-file", pass, "--hex"}, "abz", 1},
      {{"string", "decrypt", "--passphrase-file", pass, "--hex"}, "abc", 1},
      {{"string", "encrypt", "--passphrase-file", m_dir.File("nopass")}, "x", 1},
      {{"string", "encrypt"}, "x", 1},  // no terminal to ask on
  };
  for (const auto& c : cases) {
    const auto result = RunWithInput(c.args, Input(c.input));
    // The last argument identifies the case in a failure message.
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args.back() << ": " << result.err;
    EXPECT_EQ(result.err.rfind("qm: error: ", 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
