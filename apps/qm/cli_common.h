#pragma once
// Pieces every command of `qm` shares: how failures end the program, how
// messages look, and the parsing of values that several commands take.
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace qmcli {

enum ExitCode : int { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// The command was called wrongly (unknown name, bad number): exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command was understood but could not be done: exit code 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the command with `status` after its messages were printed already.
class ExitStatus : public std::runtime_error {
 public:
  explicit ExitStatus(int status) : std::runtime_error("exit"), status(status) {}
  int status;
};

// "qm: error: <message>" and "qm: hint: <hint>" on stderr.
void PrintError(const std::string& message);
void PrintHint(const std::string& hint);
// "qm: warning: <message>" on stderr; the command goes on.
void PrintWarning(const std::string& message);

// A "qm: hint:" line printed after the error should the command fail; the
// library's own message stays as it is and this adds what it cannot know.
void HintOnFailure(const std::string& hint);
// A hint printed only when the failure's message is `message`: for what the
// library words for one case only (a key file of the wrong length).
void HintOnMessage(const std::string& message, const std::string& hint);

// For a run through `paths` in order that stopped after `done` of them:
// the hint names the one it stopped at and those it never reached (none
// when it stopped at the last).
void HintUnprocessed(const std::vector<std::string>& paths, size_t done);

// What the first byte of `path` says it is, for hints after a failure.
enum class FileFormat { Unknown, Entry, PKArchive };
FileFormat FormatOf(const std::string& path);
// Sets the hint that `path`, given where another format was expected, is
// one of the `other` format, with the command that takes it.
void HintWhenFormatIs(const std::string& path, FileFormat other);

// Help in plain words: no type codes, ranges or "{false}" beside the
// options; "required" and "not with ..." instead of the parser's labels.
// Set on the top command before any subcommand is added, which inherit it.
void UsePlainHelp(CLI::App& app);

// Parses the command line and runs the chosen command; turns help requests,
// usage errors and every failure (the library's CException pointers included)
// into their messages and exit codes.
int Run(CLI::App& app, int argc, char** argv);

// A decimal number from 0 to `max`, nothing else; false otherwise.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value);

// "aes/ofb", "twofish/cfb", ... (without regard to case) into the algorithm
// id (0-9) and mode id (1-4); false for anything else.
bool ParseAlgMode(const std::string& text, unsigned* algorithm, unsigned* mode);
// The accepted spellings, for messages: "aes, blowfish, ..." and "ecb, cbc, ofb, cfb".
std::string AlgorithmNames();
std::string ModeNames();

}  // namespace qmcli
