#pragma once
// Where the help pages live: installed with the program under the data
// folder, or in the source tree when a program runs from its build tree.
#include <string>

namespace qm::ui {

// The file of the help page `page` ("/qmhelp/prefgen.htm" or
// "common/keyusing.htm"), or empty when no installed or source copy exists.
std::string HelpPageFile(const std::string& page);

}  // namespace qm::ui
