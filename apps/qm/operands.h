#pragma once
// What the file operands of a command stand for, one rule for every command
// that takes files (encrypt, decrypt, verify, wipe):
// - a path that exists is itself, whatever its name holds, with or without
//   a trailing '/';
// - one that does not, with '*', '?' or '[' in its last part (quoted, so
//   the shell left it alone), stands for the names of its folder that match
//   it, sorted; a leading '.' is matched only by a pattern that starts with
//   one, as the shell does. A pattern that matches nothing ends the command
//   before anything is done;
// - a folder, named or matched, stands for the files below it, those of its
//   subfolders included (a linked subfolder is not entered, which could
//   loop). Which of those files a command takes is the command's: encrypt
//   and wipe hand the folder to their operation, decrypt takes the encrypted
//   files (.qmp), verify the encrypted files and archives (.qma).
#include <string>
#include <vector>

namespace qmcli {

bool HasPattern(const std::string& operand);

// The operands with every pattern replaced by what it matches; throws
// Failure("no file matches PATTERN" + `nothingDone`) for one that matches
// nothing.
std::vector<std::string> ExpandPatterns(const std::vector<std::string>& operands, const std::string& nothingDone);

// Which files below a folder a command takes.
enum class FolderFiles {
  Encrypted,           // .qmp
  EncryptedOrArchive,  // .qmp and .qma
};

struct ExpandedOperands {
  std::vector<std::string> files;  // in the order of the operands, a folder's sorted by path
  // Archives found below a folder that `Encrypted` does not take.
  std::vector<std::string> archivesPassedOver;
};

// Patterns expanded, then each folder replaced by the files below it that
// `take` names. A folder that holds none of them ends the command with
// Failure("no WHAT below FOLDER" + `nothingDone`).
ExpandedOperands ExpandOperands(const std::vector<std::string>& operands, FolderFiles take,
                                const std::string& nothingDone);

}  // namespace qmcli
