#pragma once
// What the Encrypt dialog keeps between runs and works out from its paths:
// the output history ("Archive path1" ... "Archive path10"), the file-type
// filters ("Filter 1" ... "Filter 10"), and the first guess of the output.
#include <string>
#include <vector>

namespace qm::ui {

inline constexpr int kHistorySize = 10;
inline constexpr int kFilterCount = 10;
inline constexpr int kFilterLength = 50;

// The stored lists in order, duplicates (without regard to case) left out;
// a value that is missing or empty ends the list. The settings key that
// cannot be opened throws code 2.
std::vector<std::string> LoadOutputHistory();
std::vector<std::string> LoadFilters();

// The folder part of each output (up to and including its last '/'), most
// recent first, each folder once, at most ten; the positions after the
// last are emptied so that an older, longer list does not show through.
// A value that cannot be written throws code 2.
void SaveOutputHistory(const std::vector<std::string>& outputs);
// The filters in order into "Filter 1" ..., an empty text for each value
// beyond the list.
void SaveFilters(const std::vector<std::string>& filters);

// The text up to and including the last '/'; empty when there is none.
std::string FolderWithSlash(const std::string& path);

// The output shown first: with no paths `currentFolder`; with one, the path
// without its extension, or for a path that ends in '/' the folder that
// holds it; with several, the folder that holds the first, ending in '/'.
std::string FirstOutputGuess(const std::vector<std::string>& paths, const std::string& currentFolder);
// Into one archive the output is a file, never a folder: the first path's
// name in `folder` (empty: the folder that holds the path), a file's name
// without its extension (the archive's is added when the run starts), a
// folder's whole name with the archive's extension. So one folder becomes
// "FOLDER.qma" beside it, and several files the first one's name.
std::string ArchiveOutputGuess(const std::string& firstPath, const std::string& folder);
// With the default-add-folder setting on: the user's folder with a '/',
// followed, for exactly one path, by the file name part of `firstGuess`.
std::string UserFolderOutput(const std::string& userFolder, size_t pathCount, const std::string& firstGuess);

}  // namespace qm::ui
