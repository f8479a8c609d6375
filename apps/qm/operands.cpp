/*
 * Turns a command's file operands into the paths it works on. ExpandPatterns first replaces each
 * operand that does not exist but holds a pattern with the sorted names in its folder that match;
 * ExpandOperands then keeps '-' and non-folders as they are and replaces each folder with the
 * sorted regular files below it that the FolderFiles choice takes, noting archives it passes over.
 * Either step throws Failure, ending with the caller's nothingDone text, when a pattern or folder
 * yields nothing.
 */
#include "operands.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "cli_common.h"
#include "console/console_ui.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"

namespace qmcli {

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path) {
  struct stat facts {};
  // lstat, so a dangling link still exists and is never read as a pattern.
  return ::lstat(path.c_str(), &facts) == 0;
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  // status follows links, so a link to a folder expands like the folder; any error reads as not a
  // folder.
  return fs::is_directory(fs::status(path, error));
}

std::vector<std::string> Matches(const std::string& pattern) {
  // The names found keep the folder as it was typed.
  const size_t nameStart = qm::platform::NameStartAsWritten(pattern);
  const std::string prefix = pattern.substr(0, nameStart);
  const std::string last = pattern.substr(nameStart);
  const std::string folder = qm::platform::FolderToOpen(pattern);
  std::vector<std::string> names;
  std::error_code error;
  // An unreadable folder or an error while listing ends the scan with what was found so far, which
  // may be nothing.
  for (fs::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
    const std::string name = at->path().filename().string();
    if (::fnmatch(last.c_str(), name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) name = prefix + name;
  return names;
}

bool Takes(const std::string& path, FolderFiles take) {
  const int kind = qmmisc::GetFileKind(path.c_str());
  // An archive counts only when the command takes EncryptedOrArchive.
  return kind == qmmisc::kEncryptedFile || (take == FolderFiles::EncryptedOrArchive && kind == qmmisc::kArchiveFile);
}

// The regular files below `folder`, sorted by path; linked subfolders are
// not entered.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // Subfolders that cannot be read are skipped instead of ending the walk.
  for (fs::recursive_directory_iterator at(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && at != end; at.increment(error)) {
    std::error_code typeError;
    if (at->is_regular_file(typeError)) files.push_back(at->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

bool HasPattern(const std::string& operand) {
  // The search starts at the last name, so a '*' in a folder part, as in "a*b/file", makes no
  // pattern.
  return operand.find_first_of("*?[", qm::platform::NameStartAsWritten(operand)) != std::string::npos;
}

std::vector<std::string> ExpandPatterns(const std::vector<std::string>& operands, const std::string& nothingDone) {
  std::vector<std::string> expanded;
  for (const std::string& operand : operands) {
    // An existing path is kept even when its name holds '*', '?' or '['.
    if (Exists(operand) || !HasPattern(operand)) {
      expanded.push_back(operand);
      continue;
    }
    const std::vector<std::string> matches = Matches(operand);
    if (matches.empty()) throw Failure("no file matches " + qm::console::PrintableText(operand) + nothingDone);
    expanded.insert(expanded.end(), matches.begin(), matches.end());
  }
  return expanded;
}

ExpandedOperands ExpandOperands(const std::vector<std::string>& operands, FolderFiles take,
                                const std::string& nothingDone) {
  ExpandedOperands result;
  for (const std::string& path : ExpandPatterns(operands, nothingDone)) {
    // '-' is passed through untouched and never looked up as a folder.
    if (path == "-" || !IsFolder(path)) {
      result.files.push_back(path);
      continue;
    }
    // Trailing slashes go before the walk, so "dir/" and "dir" give the same file paths.
    const std::string folder = qm::platform::WithoutTrailingSlashes(path);
    size_t taken = 0;
    for (const std::string& file : FilesBelow(folder)) {
      if (Takes(file, take)) {
        result.files.push_back(file);
        ++taken;
      } else if (qmmisc::GetFileKind(file.c_str()) == qmmisc::kArchiveFile) {
        result.archivesPassedOver.push_back(file);
      }
    }
    // Each folder must give at least one taken file; archives passed over do not count.
    if (taken == 0)
      throw Failure(std::string(take == FolderFiles::Encrypted ? "no encrypted file (.qmp)"
                                                               : "no encrypted file (.qmp) or archive (.qma)") +
                    " below " + qm::console::PrintableText(path) + nothingDone);
  }
  return result;
}

}  // namespace qmcli
