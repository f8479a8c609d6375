#pragma once
// What the processing objects ask before they write over a name that is
// taken, and tell once an output stands. The operations layer decides (its
// OutputPolicy); with no gate set, as under the C exports, the "OVERWRITE"
// setting and its question decide.
#include <functional>
#include <string>

namespace qm::engine {

enum class OutputVerdict {
  Write,  // write the output (over what stands, or under the name now in the path)
  Keep,   // keep what stands; the output is not written
  Ask,    // ask the library's own question, whose No offers Save As
};

struct OutputGate {
  std::function<OutputVerdict(std::string& path)> standing;
  std::function<void(const std::string& path)> landed;
};

}  // namespace qm::engine
