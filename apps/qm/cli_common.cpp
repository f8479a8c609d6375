/*
 * Shared plumbing for the qm command line, built on CLI11. Run parses, turns every kind of thrown
 * failure into one "qm: error:" line and an exit status, and then adds any hints the commands
 * registered beforehand through the HintOn functions. Parse errors get a pointer to the command's
 * help, or a nearest-command suggestion when a word names no command. PlainFormatter rewords
 * CLI11's help output. The remaining helpers parse numbers and algorithm/mode pairs and detect a
 * file's format from its first byte.
 */
#include "cli_common.h"

#include <strings.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <vector>

#include "console/console_progress.h"
#include "console/console_ui.h"
#include "crypto/algorithm.h"
#include "engine/format/format_constants.h"
#include "file_progress.h"
#include "platform/rz_exception.h"

namespace qmcli {

namespace {

// A mode id m is the entry at m - 1; ParseAlgMode and ModeNames rely on this order.
constexpr const char* kModeNames[] = {"ecb", "cbc", "ofb", "cfb"};  // mode ids 1-4

// "qm config set": the deepest command the parser got to.
std::string ChosenCommand(CLI::App& app) {
  // Follows the first parsed subcommand at each level, so a run of "qm config set x" yields "qm
  // config set".
  std::string command = app.get_name();
  for (CLI::App* at = &app; !at->get_subcommands().empty();) {
    at = at->get_subcommands().front();
    command += " " + at->get_name();
  }
  return command;
}

}  // namespace

namespace {
// Process-wide and set before the failure happens; each HintOn call replaces the previous hint.
// RunParsed prints them only when it reports a failure.
std::string g_failureHint;
std::string g_hintedMessage, g_messageHint;
}  // namespace

void HintOnFailure(const std::string& hint) { g_failureHint = hint; }

// The hint appears only when the failure message equals `message` exactly.
void HintOnMessage(const std::string& message, const std::string& hint) {
  g_hintedMessage = message;
  g_messageHint = hint;
}

void HintUnprocessed(const std::vector<std::string>& paths, size_t done) {
  // The error names the file it stopped at; only the ones after it are news.
  if (done + 1 >= paths.size()) return;
  std::string hint = "stopped at " + qm::console::PrintableText(paths[done]) + "; not processed:";
  for (size_t i = done + 1; i < paths.size(); ++i) hint += " " + qm::console::PrintableText(paths[i]);
  HintOnFailure(hint);
}

FileFormat FormatOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char first = 0;
  // Only the first byte is read, as a format version; an empty or unopenable file is Unknown.
  if (!in.get(first)) return FileFormat::Unknown;
  const uint8_t version = uint8_t(first);
  if (version == qm::engine::kPKArchiveVersion) return FileFormat::PKArchive;
  if (version >= qm::engine::kOldestVersion && version <= qm::engine::kEntryVersion) return FileFormat::Entry;
  return FileFormat::Unknown;
}

void HintWhenFormatIs(const std::string& path, FileFormat other) {
  // A hint is set only when the file turns out to be the other format the command cannot open.
  if (FormatOf(path) != other) return;
  const std::string shown = qm::console::PrintableText(path);
  if (other == FileFormat::PKArchive)
    HintOnFailure(shown + " is a public-key archive: 'qm pk-archive decrypt " + shown +
                  "' turns it into a key file and a plain archive");
  else
    HintOnFailure(shown + " is opened with a passphrase or key file, not a private key: use 'qm archive' or " +
                  "'qm decrypt'");
}

// The library's messages may hold names from outside as they stand; names
// that qm put in itself were made printable already and pass unchanged.
void PrintError(const std::string& message) {
  std::cerr << "qm: error: " << qm::console::PrintableLines(message) << "\n";
}

void PrintHint(const std::string& hint) { std::cerr << "qm: hint: " << qm::console::PrintableLines(hint) << "\n"; }

void PrintWarning(const std::string& message) {
  std::cerr << "qm: warning: " << qm::console::PrintableLines(message) << "\n";
}

namespace {

// Edit distance, for suggesting the command a typo meant.
size_t Distance(const std::string& a, const std::string& b) {
  // Levenshtein distance kept in one row: row[j] holds the previous row's value until it is
  // overwritten, and diagonal carries the old row[j - 1]. For example, "encrpt" against "encrypt"
  // gives 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The first word on the command line that names no command where one is
// needed, and the group it was given to; empty when there is none.
std::string UnknownCommand(CLI::App& app, int argc, char** argv, CLI::App** group) {
  CLI::App* at = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // The walk stops at the first option or empty word; anything after that is not a command path.
    if (word.empty() || word[0] == '-') return "";
    CLI::App* next = nullptr;
    for (CLI::App* sub : at->get_subcommands(nullptr))
      if (sub->get_name() == word) next = sub;
    if (!next) {
      // A level with no subcommands takes positional arguments, so its word is no unknown command.
      if (at->get_subcommands(nullptr).empty()) return "";
      *group = at;
      return word;
    }
    at = next;
  }
  return "";
}

// "run 'qm encrypt --help'" for a parse error, or the nearest command for
// an unknown one.
int UsageFailure(CLI::App& app, int argc, char** argv, const std::string& message) {
  CLI::App* group = nullptr;
  const std::string unknown = UnknownCommand(app, argc, argv, &group);
  if (unknown.empty()) {
    PrintError(message);
    PrintHint("run '" + ChosenCommand(app) + " --help' for its usage");
    return kExitUsage;
  }
  std::string where = group->get_name();
  // Prefixes each parent's name, giving for example "qm config" for the config group.
  for (CLI::App* parent = group->get_parent(); parent; parent = parent->get_parent())
    where = parent->get_name() + " " + where;
  PrintError("'" + qm::console::PrintableText(unknown) + "' is not a command of '" + where + "'");
  std::string nearest;
  // Starts at npos so the first candidate is always taken; ties keep the earlier command.
  size_t best = std::string::npos;
  for (CLI::App* sub : group->get_subcommands(nullptr)) {
    const size_t distance = Distance(unknown, sub->get_name());
    if (distance < best) {
      best = distance;
      nearest = sub->get_name();
    }
  }
  // Only a near miss is worth suggesting: at most a third of the word off.
  if (!nearest.empty() && best <= std::max<size_t>(2, nearest.size() / 3))
    PrintHint("did you mean '" + where + " " + nearest + "'?");
  else
    PrintHint("run '" + where + " --help' for its commands");
  return kExitUsage;
}

class PlainFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    return WithoutDefaults(CLI::Formatter::make_option_name(opt, positional));
  }

  std::string make_option_opts(const CLI::Option* opt) const override {
    std::string out;
    // An option that takes no value (type size 0) shows no type; an option that takes an unlimited
    // number of values gets " ...".
    if (opt->get_type_size() != 0) {
      if (!opt->get_positional() && !opt->get_type_name().empty()) out += " " + PlainType(opt->get_type_name());
      if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
    }
    // Gives for example " (required; not with --a; needs --b, --c)".
    std::string notes = opt->get_required() ? "required" : "";
    AddNames(notes, "not with", opt->get_excludes());
    AddNames(notes, "needs", opt->get_needs());
    if (!notes.empty()) out += " (" + notes + ")";
    return out;
  }

  // The parser titles the list with the commands' group, "Subcommands".
  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override {
    std::string out = CLI::Formatter::make_subcommands(app, mode);
    const std::string group = "\nSubcommands:\n";
    // Only the first such heading is renamed.
    if (const size_t at = out.find(group); at != std::string::npos) out.replace(at, group.size(), "\nCommands:\n");
    return out;
  }

 private:
  // "--compress,--no-compress{false}": the braces hold the value a name sets.
  static std::string WithoutDefaults(std::string names) {
    for (size_t open; (open = names.find('{')) != std::string::npos;) {
      const size_t close = names.find('}', open);
      // An unclosed brace erases to the end, which also ends the loop.
      names.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    return names;
  }

  // "UINT:INT in [1 - 99]" is a number; the description gives its range.
  static std::string PlainType(const std::string& type) {
    // "UINT:INT in [1 - 99]" gives the base "UINT" and prints as "N"; another base such as "TEXT"
    // is kept as it stands.
    const std::string base = type.substr(0, type.find_first_of(": "));
    if (base == "INT" || base == "UINT" || base == "FLOAT" || base == "NUMBER") return "N";
    return base;
  }

  static void AddNames(std::string& notes, const char* what, const std::set<CLI::Option*>& options) {
    if (options.empty()) return;
    notes += std::string(notes.empty() ? "" : "; ") + what;
    bool first = true;
    for (const CLI::Option* option : options) {
      notes += std::string(first ? " " : ", ") + option->get_name();
      first = false;
    }
  }
};

std::string SystemCause(CException* e) {
  // Only a CRZException carries a code and a system error; any other exception adds no cause.
  const auto* failure = dynamic_cast<const CRZException*>(e);
  return failure ? qm::console::SystemCause(failure->Code(), failure->SystemError()) : "";
}

// The parser's own wording where it reads as code.
std::string PlainParseMessage(const CLI::ParseError& e) {
  const std::string text = e.what();
  if (text == "A subcommand is required") return "name a command";
  const size_t atMost = text.find(": At Most ");
  if (atMost != std::string::npos) {
    // 10 is the length of both ": At Most " and " received ". For text such as "--x: At Most 2
    // required but received 3", the result is "--x takes at most 2 value(s), but was given 3".
    const size_t count = atMost + 10, received = text.find(" received ");
    const std::string most = text.substr(count, text.find(' ', count) - count);
    const std::string got = received == std::string::npos ? "more" : text.substr(received + 10);
    return text.substr(0, atMost) + " takes at most " + most + " value(s), but was given " + got;
  }
  if (text.rfind("Requires at most 1 options be given from ", 0) == 0)
    return "give only one of " + text.substr(41);
  return text;
}

// Anything the parse throws ends here: usage errors and explicit exit statuses return at once, and
// other failures print one error line followed by any hints.
int RunParsed(CLI::App& app, int argc, char** argv) {
  std::string message;
  try {
    app.parse(argc, argv);
    return kExitSuccess;
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive as parse "errors" that succeed.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    return UsageFailure(app, argc, argv, PlainParseMessage(e));
  } catch (const UsageError& e) {
    PrintError(e.what());
    return kExitUsage;
  } catch (const ExitStatus& e) {
    return e.status;
  } catch (const Failure& e) {
    message = e.what();
  } catch (CException* e) {
    message = e->Message();
    if (message.empty()) message = "Unknown error.";
    message = qm::console::WithCause(message, SystemCause(e));
    // Exceptions thrown as CException pointers must be released with Delete once their message is
    // read.
    e->Delete();
  } catch (const std::exception& e) {
    message = e.what();
  }
  PrintError(qm::console::WithShownPaths(message));
  if (!g_messageHint.empty() && message == g_hintedMessage) PrintHint(g_messageHint);
  if (!g_failureHint.empty()) PrintHint(g_failureHint);
  return kExitFailure;
}

}  // namespace

void UsePlainHelp(CLI::App& app) {
  auto formatter = std::make_shared<PlainFormatter>();
  // Renames CLI11's section and placeholder words in the help output to the plainer terms qm uses.
  formatter->label("Positionals", "Arguments");
  formatter->label("SUBCOMMAND", "COMMAND");
  formatter->label("SUBCOMMANDS", "COMMANDS");
  formatter->label("Subcommands", "Commands");
  app.formatter(formatter);
}

int Run(CLI::App& app, int argc, char** argv) {
  const int status = RunParsed(app, argc, argv);
  // A run that Ctrl-C or a kill cancelled ends as the signal would have
  // ended it, whatever the cancel path printed.
  if (const int signal = InterruptingSignal()) return 128 + signal;
  return status;
}

bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  unsigned long number = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no sign or leading space, so "+5", " 5" and "5x" all fail, as does a value
  // above max. On failure *value is left unchanged.
  auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc() || stop != end || number > max) return false;
  *value = number;
  return true;
}

bool ParseAlgMode(const std::string& text, unsigned* algorithm, unsigned* mode) {
  // Splits at the first slash and matches both names case-insensitively, so "NAME/CBC" gives mode
  // id 2. The outputs are written only when both names match.
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string algName = text.substr(0, slash), modeName = text.substr(slash + 1);
  for (unsigned a = 0; a < qm::crypto::kAlgorithmCount; ++a) {
    if (::strcasecmp(qm::crypto::FindAlgorithm(a)->cliName, algName.c_str()) != 0) continue;
    for (unsigned m = 1; m <= 4; ++m) {
      if (::strcasecmp(kModeNames[m - 1], modeName.c_str()) != 0) continue;
      *algorithm = a;
      *mode = m;
      return true;
    }
  }
  return false;
}

std::string AlgorithmNames() {
  std::string names;
  // Joined in algorithm id order, as in "first, second".
  for (unsigned a = 0; a < qm::crypto::kAlgorithmCount; ++a)
    names += (a ? ", " : "") + std::string(qm::crypto::FindAlgorithm(a)->cliName);
  return names;
}

std::string ModeNames() {
  std::string names;
  for (const char* name : kModeNames) names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

}  // namespace qmcli
