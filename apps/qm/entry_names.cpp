/*
 * Turns names typed with '/' into the archive's '\'-spelled names and back, and maps each typed
 * selector to the stored entries it chooses. MatchEntryNames finds the candidates for one
 * selector: an exact name without regard to case, a folder prefix or a wildcard. SelectEntries
 * runs it for every selector and resolves each candidate through an EntryPicker, built once from
 * the stored names, so that repeats are dropped.
 */
#include "entry_names.h"

#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "cli_common.h"
#include "console/console_progress.h"

namespace qmcli {

namespace {

std::string Shown(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Any of fnmatch's special characters makes a selector a pattern; without one, the pattern test is
// skipped and a plain name matches only by exact name or by folder.
bool HasWildcard(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

void WarnIfBackslash(const std::filesystem::path& path) {
  if (path.filename().string().find('\\') != std::string::npos)
    PrintWarning("the name of " + path.string() +
                 " holds '\\', which the archive takes as a folder separator; it is extracted under other names");
}

}  // namespace

std::string StoredName(const std::string& typed) {
  std::string name = typed;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::vector<std::string> MatchEntryNames(const std::vector<std::string>& stored, const std::string& typed,
                                         bool patterns) {
  const std::string wanted = StoredName(typed);
  for (const std::string& name : stored)
    if (::strcasecmp(name.c_str(), wanted.c_str()) == 0) return {wanted};
  std::vector<std::string> matches;
  // Without patterns, a name that no entry has matches nothing; an empty selector matches nothing
  // in either mode.
  if (!patterns || typed.empty()) return matches;

  // Trailing separators are trimmed, so "docs", "docs/" and "docs//" all give the prefix "docs\".
  std::string folder = wanted;
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  folder += '\\';
  const std::string pattern = Shown(typed);
  for (const std::string& name : stored) {
    // Only names strictly longer than the prefix count, so an entry "docs\" itself is not taken.
    // The size test keeps a selector of only '/' (prefix "\") from taking every entry.
    const bool inFolder = folder.size() > 1 && name.size() > folder.size() &&
                          ::strncasecmp(name.c_str(), folder.c_str(), folder.size()) == 0;
    const bool byPattern =
        HasWildcard(typed) && ::fnmatch(pattern.c_str(), Shown(name).c_str(), FNM_CASEFOLD) == 0;
    if (inFolder || byPattern) matches.push_back(name);
  }
  return matches;
}

namespace {

// What PickedEntry answers, from the stored names read once: a selector that
// takes a whole folder of a large archive looks every entry up here.
class EntryPicker {
 public:
  // m_exact answers exact names; m_folded maps each lower-cased name to its single stored
  // spelling, or to "" once two spellings fold alike ("A.txt" and "a.txt" both fold to "a.txt",
  // which then maps to "").
  explicit EntryPicker(const std::vector<std::string>& stored) {
    m_exact.reserve(stored.size());
    m_folded.reserve(stored.size());
    for (const std::string& name : stored) {
      m_exact.insert(name);
      auto [slot, added] = m_folded.try_emplace(Folded(name), name);
      // Several that differ only in case: none is picked by a folded match.
      if (!added && slot->second != name) slot->second.clear();
    }
  }

  // An exact name wins even among case variants; a folded lookup gives "" when no name fits or
  // more than one does.
  std::string Pick(const std::string& name) const {
    if (m_exact.count(name)) return name;
    const auto folded = m_folded.find(Folded(name));
    return folded == m_folded.end() ? std::string() : folded->second;
  }

 private:
  // The folding strcasecmp does in the C locale.
  static std::string Folded(std::string name) {
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
  }

  std::unordered_set<std::string> m_exact;
  std::unordered_map<std::string, std::string> m_folded;
};

}  // namespace

// Builds a picker for this one lookup, whereas SelectEntries keeps one picker for all of its
// selectors.
std::string PickedEntry(const std::vector<std::string>& stored, const std::string& name) {
  return EntryPicker(stored).Pick(name);
}

// A name goes as typed, so the archive alone decides which entry it means
// (and refuses one that matches several that differ only in case); two
// selectors that pick the same entry hand it on once.
SelectedEntries SelectEntries(const std::vector<std::string>& stored, const std::vector<std::string>& typed) {
  SelectedEntries selected;
  const EntryPicker picker(stored);
  std::unordered_set<std::string> taken;
  for (const std::string& selector : typed) {
    const std::vector<std::string> matches = MatchEntryNames(stored, selector, true);
    if (matches.empty()) throw Failure("The archive holds no entry named " + selector);
    for (const std::string& match : matches) {
      std::string entry = picker.Pick(match);
      // Where the picker finds no single entry because case variants exist, the handed-on name
      // stands for itself, so repeats are still caught by that spelling.
      if (entry.empty()) entry = match;
      if (!taken.insert(entry).second) continue;
      selected.entries.push_back(entry);
      selected.names.push_back(match);
    }
  }
  return selected;
}

void WarnAboutBackslashes(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  for (const std::string& path : paths) {
    WarnIfBackslash(fs::path(path));
    std::error_code error;
    // symlink_status looks at a link itself, so a link to a folder is warned about by its own name
    // but not walked; a status error also leaves the path unwalked.
    if (!fs::is_directory(fs::symlink_status(path, error))) continue;
    // Entries refused for lack of permission are skipped; any other error ends the walk of this
    // path.
    for (fs::recursive_directory_iterator at(path, fs::directory_options::skip_permission_denied, error), end;
         !error && at != end; at.increment(error))
      WarnIfBackslash(at->path());
  }
}

std::string SlashedName(const std::string& name) {
  std::string shown = name;
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

std::string LostText(const std::string& name, uint64_t start, uint64_t end) {
  // end is one past the last byte: start 10 and end 20 show "bytes 10-19"; an end not past start
  // shows the single byte, "bytes 10-10".
  const std::string bytes = "bytes " + std::to_string(start) + "-" + std::to_string(end > start ? end - 1 : start);
  if (name.empty()) return bytes;
  return qm::console::PrintableText(SlashedName(name)) + " (" + bytes + ")";
}

}  // namespace qmcli
