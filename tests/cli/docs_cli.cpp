// The man page and the bash completion keep up with the commands: every
// command and subcommand `qm --help` lists is in both.
#include <regex>
#include <sstream>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

// The names under "Commands:" in a help text.
std::vector<std::string> Subcommands(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream in(help.substr(std::min(help.size(), help.find("\nCommands:\n"))));
  const std::regex row("^  ([a-z][a-z-]*)  .*");
  std::smatch match;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, match, row)) names.push_back(match.str(1));
  return names;
}

// The man page as roff writes it: "\-" for every '-'.
std::string RoffWords(const std::string& text) {
  return std::regex_replace(text, std::regex("-"), "\\-");
}

TEST(DocsCli, EveryCommandIsInTheManPageAndTheCompletion) {
  const std::string man = qmtest::ReadFile(QM_SOURCE_DIR "/data/man/qm.1");
  const std::string completion = qmtest::ReadFile(QM_SOURCE_DIR "/data/completion/qm");
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(completion.empty());
  const auto help = qmtest::RunQm({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::vector<std::string> commands = Subcommands(help.out);
  ASSERT_GE(commands.size(), 10u) << help.out;
  std::smatch listed;
  ASSERT_TRUE(std::regex_search(completion, listed, std::regex("local commands=\"([^\"]*)\"")));
  const std::string completed = " " + listed.str(1) + " ";
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_NE(man.find(".B qm " + RoffWords(command)), std::string::npos);
    EXPECT_NE(completed.find(" " + command + " "), std::string::npos);
    const std::vector<std::string> subs = Subcommands(qmtest::RunQm({command, "--help"}).out);
    if (subs.empty()) continue;
    // The group's own line in the completion: its subcommands as it offers them.
    std::smatch offered;
    ASSERT_TRUE(std::regex_search(completion, offered,
                                  std::regex("\\n        " + command + "\\)\\n            subs=\"([^\"]*)\"")));
    const std::string completedSubs = " " + offered.str(1) + " ";
    for (const std::string& sub : subs) {
      SCOPED_TRACE(sub);
      EXPECT_NE(man.find("qm " + RoffWords(command) + " " + RoffWords(sub)), std::string::npos);
      EXPECT_NE(completedSubs.find(" " + sub + " "), std::string::npos);
    }
  }
}

}  // namespace
