#pragma once
// The questions that encryption and decryption ask before they write an
// output: an existing file, an over-long path, and the Save As dialog that
// both offer instead; and the one that adding to an archive asks before it
// replaces an archived file.
#include <string>

class CCryptProcessor;
class CFileInfo;

namespace qm::engine {

inline constexpr char kExistsText[] = "The file already exists. Overwrite?";

// Asks whether the existing `path` may be replaced; on No offers Save As.
// True to go on with `path` (possibly replaced), false to skip the file.
bool ConfirmOverwrite(CCryptProcessor& processor, std::string& path, bool decrypting);

// For an output path over 260 characters: asks to rename or skip. False to
// skip; on OK offers Save As, whose cancel fails the file (code 3).
bool ConfirmLongPath(CCryptProcessor& processor, std::string& path);

// Whether the file `incoming` takes the place of the archived `existing` of
// the same name, as the "FILE EXISTS" setting says (setting 2 asks).
bool ReplaceArchived(const CFileInfo& existing, const CFileInfo& incoming);

}  // namespace qm::engine
