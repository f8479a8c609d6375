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

// While one lives (on any thread), NewFileMode reads the umask once and
// keeps it: a run over many files makes an output of each, and the umask
// can only be read from the kernel's status text (setting it to read it
// would change it for every thread for a moment). Outside one, every call
// reads it afresh, so a umask changed between operations is followed.
class NewFileModeRun {
 public:
  NewFileModeRun();
  ~NewFileModeRun();
  NewFileModeRun(const NewFileModeRun&) = delete;
  NewFileModeRun& operator=(const NewFileModeRun&) = delete;
};

// The encrypted formats store no mode, so an output's permission bits are
// carried over from the file it was made from: no output is open to more
// users than its source was. A source whose mode cannot be read counts as
// its owner's alone.
constexpr unsigned kDoubtfulMode = 0600;
// The permission bits (rwx for owner, group and others) of an open file, or
// of a path with its links followed; kDoubtfulMode when they cannot be read.
unsigned PermissionBits(int fd);
unsigned PermissionBits(const std::string& path);
// Takes from an open file every permission bit that `allowed` lacks (never
// adds one); false when the mode cannot be changed.
bool NarrowMode(int fd, unsigned allowed);

}  // namespace qm::platform
