#pragma once
// A registry file on disk that several processes share. Readers hold a shared
// lock on a lock file beside it and writers an exclusive one; a writer re-reads
// the file under its lock before changing it, so what other processes wrote in
// the meantime is kept, and replaces it atomically (temporary file, fsync,
// rename, fsync of the folder). A file that cannot be parsed is moved aside,
// never overwritten, and the store starts empty.
#include <functional>
#include <string>

#include "platform/registry_format.h"

namespace qm::platform {

class RegFile {
 public:
  // `root` is the root name every key of the file lies under.
  RegFile(std::string path, std::string lockPath, std::string root);

  // Reads the file into `doc`; a missing file is an empty document. Returns a
  // Windows error code.
  long Load(RegDocument* doc) const;

  // Applies `change` to the current contents and writes them back when it sets
  // `changed`. `change` returns a Windows error code; nothing is written unless
  // it returns 0. The folder is created (mode 0700) when missing.
  using Change = std::function<long(RegDocument& doc, bool* changed)>;
  long Update(const Change& change) const;

 private:
  long ReadLocked(RegDocument* doc, bool tolerateStuck) const;
  long WriteAtomically(const std::string& text) const;

  std::string m_path;
  std::string m_lockPath;
  std::string m_root;
};

// Reads a file the user does not own (the installed file types) without a
// lock; a file that cannot be parsed is warned about once and ignored.
long LoadReadOnlyRegFile(const std::string& path, RegDocument* doc);

}  // namespace qm::platform
