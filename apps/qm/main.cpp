// qm: the command line of the Quillmark encryption library.
#include <CLI/CLI.hpp>

#include "cli_common.h"
#include "commands.h"
#include "console/console_ui.h"

int main(int argc, char** argv) {
  // The library asks through this port; left alone it would answer every
  // question itself. Its notices go to the standard streams by default.
  qm::console::ConsoleUi console;
  qm::platform::SetUi(&console);

  CLI::App app{"Quillmark: encrypt, decrypt and wipe files", "qm"};
  app.require_subcommand(1);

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
  AddArchiveCommands(app);
  AddPKArchiveCommands(app);
  AddSessionCommands(app);

  return qmcli::Run(app, argc, argv);
}
