/*
 * Keeps the Encrypt dialog's output-folder history and filters as numbered string values under one
 * settings key, and derives proposed outputs from the selected paths. LoadList and SaveList share
 * one scheme: names are prefix plus position from 1, read until the first missing or empty value,
 * and written at every position up to the count so a shorter list blanks the rest. Each call opens
 * the key anew through OpenKey. ArchiveOutputGuess alone consults the file system.
 */
#include "ui/encrypt_settings.h"

#include <strings.h>

#include <filesystem>

#include "config/value_names.h"
#include "frame/qm_exception.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/rz_registry.h"

namespace qm::ui {
namespace {

CRegistry OpenKey() {
  CRegistry key(HKEY_CURRENT_USER, encreg::szEncReg);
  if (!key.IsOpen()) ThrowQM(QM_OUTPUT_FAILED, encreg::szEncReg);
  return key;
}

// "Filter " and 3 give "Filter 3"; "Archive path" and 3 give "Archive path3".
std::string ValueName(const char* prefix, int position) { return prefix + std::to_string(position); }

bool Contains(const std::vector<std::string>& list, const std::string& text) {
  for (const std::string& item : list)
    if (strcasecmp(item.c_str(), text.c_str()) == 0) return true;
  return false;
}

std::vector<std::string> LoadList(const char* prefix, int count) {
  CRegistry key = OpenKey();
  std::vector<std::string> list;
  for (int i = 1; i <= count; ++i) {
    char buffer[1024];
    unsigned long size = sizeof buffer;
    // A value of fewer than 2 bytes holds no text beyond its zero.
    if (!key.ReadString(ValueName(prefix, i).c_str(), buffer, &size, nullptr) || size < 2 || !buffer[0]) break;
    // Of duplicates differing only in case, the earliest position's spelling stays.
    if (!Contains(list, buffer)) list.emplace_back(buffer);
  }
  return list;
}

void SaveList(const char* prefix, int count, const std::vector<std::string>& list) {
  CRegistry key = OpenKey();
  for (int i = 0; i < count; ++i) {
    const std::string name = ValueName(prefix, i + 1);
    const std::string text = size_t(i) < list.size() ? list[size_t(i)] : std::string();
    // A failed write leaves earlier positions written and later ones unchanged.
    if (!key.WriteString(name.c_str(), text.c_str(), nullptr)) ThrowQM(QM_OUTPUT_FAILED, name);
  }
}

constexpr char kHistoryPrefix[] = "Archive path";
constexpr char kFilterPrefix[] = "Filter ";

}  // namespace

std::vector<std::string> LoadOutputHistory() { return LoadList(kHistoryPrefix, kHistorySize); }
std::vector<std::string> LoadFilters() { return LoadList(kFilterPrefix, kFilterCount); }

void SaveOutputHistory(const std::vector<std::string>& outputs) {
  std::vector<std::string> folders;
  for (const std::string& output : outputs) {
    const std::string folder = FolderWithSlash(output);
    // Outputs with no '/' give an empty folder and are skipped.
    if (folder.empty() || Contains(folders, folder)) continue;
    folders.push_back(folder);
    if (int(folders.size()) == kHistorySize) break;
  }
  SaveList(kHistoryPrefix, kHistorySize, folders);
}

void SaveFilters(const std::vector<std::string>& filters) {
  // Extra filters are dropped and long ones cut to kFilterLength.
  std::vector<std::string> kept(filters.begin(), filters.begin() + std::min<size_t>(filters.size(), kFilterCount));
  for (std::string& filter : kept)
    if (filter.size() > size_t(kFilterLength)) filter.resize(size_t(kFilterLength));
  SaveList(kFilterPrefix, kFilterCount, kept);
}

std::string FolderWithSlash(const std::string& path) { return path.substr(0, platform::NameStartAsWritten(path)); }

std::string FirstOutputGuess(const std::vector<std::string>& paths, const std::string& currentFolder) {
  if (paths.empty()) return currentFolder;
  const std::string& first = paths.front();
  if (paths.size() > 1) return FolderWithSlash(platform::WithoutTrailingSlashes(first));
  if (!first.empty() && first.back() == '/') {
    // A relative folder is held by the current one.
    const std::string folder = platform::FolderPart(first);
    return folder.empty() ? currentFolder : folder;
  }
  // One file loses its extension: "/a/report.txt" gives "/a/report", while "/a/notes" stays whole.
  const size_t dot = first.rfind('.');
  // A leading dot belongs to the name (".profile" has no extension).
  if (dot == std::string::npos || dot <= platform::NameStartAsWritten(first)) return first;
  return first.substr(0, dot);
}

std::string ArchiveOutputGuess(const std::string& firstPath, const std::string& folder) {
  const std::string trimmed = platform::WithoutTrailingSlashes(firstPath);
  std::error_code error;
  // A trailing slash marks a folder without asking the file system; otherwise is_directory
  // decides, and an error, such as a missing path, counts as a file.
  const bool isFolder = trimmed.size() < firstPath.size() || std::filesystem::is_directory(trimmed, error);
  std::string name = platform::FileNamePart(trimmed);
  if (isFolder) {
    name += qmmisc::szQMArcExt;
  } else {
    // A leading dot belongs to the name (".profile" has no extension).
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
  }
  // A bare name stays relative: "notes.txt" with no folder gives "notes".
  std::string where = folder.empty() ? FolderWithSlash(trimmed) : folder;
  if (!where.empty() && where.back() != '/') where += '/';
  return where + name;
}

std::string UserFolderOutput(const std::string& userFolder, size_t pathCount, const std::string& firstGuess) {
  std::string output = userFolder;
  if (output.empty() || output.back() != '/') output += '/';
  // With several paths the output is the folder itself: "/home/u" and two paths give "/home/u/".
  if (pathCount == 1) output += platform::FileNamePart(firstGuess);
  return output;
}

}  // namespace qm::ui
