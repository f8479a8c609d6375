#pragma once
// Folders below a destination, reached without following links: a name
// from an archive must not be able to lead out of the destination through a
// link that already stands inside it.
#include <string>
#include <vector>

namespace qm::platform {

enum class BeneathResult {
  Ok,        // every folder stands (now) and is a real folder
  Link,      // a component is a symbolic link: nothing more was created
  Failed,    // a folder could not be opened or made; LastError() says why
};

// Walks `components` one at a time below `base` (which is created when
// missing and may itself be a link, as the user chose it), creating the
// missing ones. Never follows a link below `base`.
BeneathResult MakeFoldersBeneath(const std::string& base, const std::vector<std::string>& components);

}  // namespace qm::platform
