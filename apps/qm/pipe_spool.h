#pragma once
// Standard input and output for `qm encrypt` and `qm decrypt`. An encrypted
// file's header holds lengths, and its checksum comes last, so neither side
// can stream: the input is spooled first into a private file that has no
// name (O_TMPFILE, or a file unlinked at once where the file system lacks
// it), and a decrypted output reaches standard output only once the whole
// file has been checked.
#include <string>

namespace qmcli {

// A folder only this user may enter (0700), made under $TMPDIR (or /tmp)
// unless `parent` names another, and removed with what is left in it.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& parent = "");
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// An open file without a name in $TMPDIR (or /tmp) holding all of standard
// input, read from its start; closed, and so gone, when this goes or the
// process ends, however it ends. `Path` is how the operations, which take
// paths, reach it: this process's own descriptor, no name in any folder.
class StdinSpool {
 public:
  StdinSpool();
  ~StdinSpool();
  StdinSpool(const StdinSpool&) = delete;
  StdinSpool& operator=(const StdinSpool&) = delete;

  std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

 private:
  int m_fd = -1;
};

// True when standard output is a terminal.
bool StdoutIsTerminal();

// Opens `path`, removes its name and copies the whole file to standard
// output. Throws Failure when it cannot be read or the output is closed.
void MoveToStandardOutput(const std::string& path);

}  // namespace qmcli
