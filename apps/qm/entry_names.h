#pragma once
// Archive entry names as a user types them: '/' between folders (the format
// stores '\'), shell-style wildcards and folder names for extracting.
#include <cstdint>
#include <string>
#include <vector>

namespace qmcli {

// A stored name as it is typed and shown: '/' between folders.
std::string SlashedName(const std::string& name);

// A damaged entry by its shown name and the bytes it spans, from its first
// to its last ([start, end) as given); by its bytes alone where no header
// survived and `name` is empty.
std::string LostText(const std::string& name, uint64_t start, uint64_t end);

// `typed` in the archive's spelling: every '/' becomes '\'.
std::string StoredName(const std::string& typed);

// The names that `typed` stands for, to be handed to the archive, in the
// order of `stored`: `typed` itself in the archive's spelling when an entry
// has that name without regard to case, so the archive picks the entry of
// exactly that name, else the only one, and refuses to guess between several
// that differ only in case; with `patterns` also, when there is none, every
// entry below the folder `typed` ("docs" or "docs/"), or every entry whose
// '/'-spelled name matches `typed` as a shell wildcard ('*' also crosses
// folders, so 'docs/*' takes the whole folder). Empty when nothing matches.
std::vector<std::string> MatchEntryNames(const std::vector<std::string>& stored, const std::string& typed,
                                         bool patterns);

// What typed selectors choose among the `stored` names, the one rule of
// every archive command that takes several: `names` to hand to the
// archive (see MatchEntryNames, patterns and folders always taken) and
// `entries`, the stored names they pick, each once. A selector that
// chooses nothing throws Failure("The archive holds no entry named ...").
struct SelectedEntries {
  std::vector<std::string> names;
  std::vector<std::string> entries;
};
SelectedEntries SelectEntries(const std::vector<std::string>& stored, const std::vector<std::string>& typed);

// The entry of `stored` that `name` (in the archive's spelling) picks: the
// one of exactly that name, else the only one that differs from it only in
// case; empty when there is none or several.
std::string PickedEntry(const std::vector<std::string>& stored, const std::string& name);

// One warning for each file or folder among `paths` (folders walked, links
// not followed) whose name holds '\': the archive takes it as a folder
// separator, so the entry comes back under other names.
void WarnAboutBackslashes(const std::vector<std::string>& paths);

}  // namespace qmcli
