#pragma once
// Files the library creates beside a user's file (journals, temporaries)
// live in folders other users may write to. Each is created new under a
// name nobody can guess beforehand, never through a link, and readable by
// its owner only, so nothing planted under a name can be written through or
// read from.
#include <string>

namespace qm::platform {

// Letters and digits from the kernel's generator, for a name nobody can
// plant beforehand.
std::string UnpredictableSuffix();

// Creates `prefix` followed by an unpredictable suffix, new (O_EXCL, no
// link followed), mode 0600, open for reading and writing. Returns the
// descriptor and sets `path`, or -1 with errno set.
int CreatePrivateFile(const std::string& prefix, std::string& path);

// The mode a new file of this process gets (0666 less the umask), for a
// private temporary that becomes an ordinary output.
unsigned NewFileMode();

}  // namespace qm::platform
