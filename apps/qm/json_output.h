#pragma once
// The --json output of the listing commands: built as a document and printed
// in one piece, so a script never reads half a listing.
#include <nlohmann/json.hpp>

namespace qmcli {

// Prints `document` on stdout, indented, with a final newline. Bytes that are
// not UTF-8 (a name from an older archive, a key ring written elsewhere)
// become U+FFFD instead of ending the listing.
void PrintJson(const nlohmann::json& document);

}  // namespace qmcli
