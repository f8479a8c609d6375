#pragma once
// Archive entry names as a user types them: '/' between folders (the format
// stores '\'), shell-style wildcards and folder names for extracting.
#include <string>
#include <vector>

namespace qmcli {

// `typed` in the archive's spelling: every '/' becomes '\'.
std::string StoredName(const std::string& typed);

// The stored names that `typed` selects, in the order of `stored`:
// the entry of that name (without regard to case, as the archive compares
// names); with `patterns` also, when there is none, every entry below the
// folder `typed` ("docs" or "docs/"), or every entry whose '/'-spelled name
// matches `typed` as a shell wildcard ('*' also crosses folders, so 'docs/*'
// takes the whole folder). Empty when nothing matches.
std::vector<std::string> MatchEntryNames(const std::vector<std::string>& stored, const std::string& typed,
                                         bool patterns);

// One warning for each file or folder among `paths` (folders walked, links
// not followed) whose name holds '\': the archive takes it as a folder
// separator, so the entry comes back under other names.
void WarnAboutBackslashes(const std::vector<std::string>& paths);

}  // namespace qmcli
