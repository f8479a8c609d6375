#pragma once
// The questions that encryption and decryption ask before they write an
// output: an existing file, an over-long path, and the Save As dialog that
// both offer instead.
#include <string>

class CCryptProcessor;

namespace qm::engine {

// Asks whether the existing `path` may be replaced; on No offers Save As.
// True to go on with `path` (possibly replaced), false to skip the file.
bool ConfirmOverwrite(CCryptProcessor& processor, std::string& path, bool decrypting);

// For an output path over 260 characters: asks to rename or skip. False to
// skip; on OK offers Save As, whose cancel keeps the over-long path.
bool ConfirmLongPath(CCryptProcessor& processor, std::string& path);

}  // namespace qm::engine
