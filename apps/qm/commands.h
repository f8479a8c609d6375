#pragma once
// One registration function per command group; main() calls each in turn.
namespace CLI {
class App;
}

// qm config list|get|set, qm setup
void AddConfigCommands(CLI::App& app);

// qm string encrypt|decrypt
void AddStringCommands(CLI::App& app);

// qm key generate|find
void AddKeyCommands(CLI::App& app);

// qm wipe
void AddWipeCommands(CLI::App& app);

// qm keyring list|export|import|delete|send|read-mail
void AddKeyringCommands(CLI::App& app);

// qm keypair generate
void AddKeypairCommands(CLI::App& app);

// qm encrypt, qm decrypt
void AddEncryptCommand(CLI::App& app);
void AddDecryptCommand(CLI::App& app);

// qm verify
void AddVerifyCommand(CLI::App& app);

// qm salvage
void AddSalvageCommand(CLI::App& app);

// qm archive list|test|salvage|add|extract|remove|extract-remove|open|replace
void AddArchiveCommands(CLI::App& app);

// qm pk-archive create|decrypt
void AddPKArchiveCommands(CLI::App& app);

// qm session set|status|clear
void AddSessionCommands(CLI::App& app);

// qm quick
void AddQuickCommand(CLI::App& app);
