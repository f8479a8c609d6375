// qm: the command line of the Quillmark encryption library.
#include <CLI/CLI.hpp>
#include <string>

#include "cli_common.h"
#include "commands.h"
#include "console/console_ui.h"

int main(int argc, char** argv) {
  // The library asks through this port; left alone it would answer every
  // question itself. Its notices go to the standard streams, made printable.
  qm::console::ConsoleUi console;
  qm::platform::SetUi(&console);
  qm::console::ConsoleNotices notices;
  const qm::platform::ScopedNotices printableNotices(notices);

  CLI::App app{"Quillmark: encrypt, decrypt and wipe files", "qm"};
  qmcli::UsePlainHelp(app);
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("qm ") + QM_VERSION);
  app.footer(
      "Names: 'qm encrypt one.txt' writes one.txt.qmp beside it, keeping the whole name, and 'qm decrypt'\n"
      "gives one.txt back; the desktop's Encrypt dialog names the same file one.qmp.\n"
      "Files and folders: every command that takes files takes a folder as every file below it, and a\n"
      "quoted pattern such as 'dir/*.txt' as the names of its folder that match; 'qm wipe' needs -r for\n"
      "a folder. Archive entries are chosen by name, folder name or pattern alike.\n"
      "\n"
      "Exit status:\n"
      "  0    everything asked for was done\n"
      "  1    it failed, or was done only in part (a file skipped or kept, a key not found)\n"
      "  2    the command line was wrong\n"
      "  130  interrupted by Ctrl-C (SIGINT); 143 by SIGTERM, 129 by SIGHUP\n"
      "An existing file is replaced only after a yes on the terminal or with --force;\n"
      "without a terminal the run then stops before writing anything.");

  // Each command group adds its subcommands here, one call per group.
  AddConfigCommands(app);
  AddKeyringCommands(app);
  AddKeypairCommands(app);
  AddStringCommands(app);
  AddKeyCommands(app);
  AddWipeCommands(app);
  AddEncryptCommand(app);
  AddDecryptCommand(app);
  AddVerifyCommand(app);
  AddSalvageCommand(app);
  AddArchiveCommands(app);
  AddPKArchiveCommands(app);
  AddSessionCommands(app);
  AddQuickCommand(app);

  return qmcli::Run(app, argc, argv);
}
