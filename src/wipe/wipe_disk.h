#pragma once
// The disk as the wipe engine reaches it: finding what a path names, opening
// a file for the passes, renaming and deleting. Tests put a stand-in here to
// watch the writes and to make a step fail.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/file.h"
#include "wipe/overwrite.h"

namespace qm::wipe {

struct WipeEntry {
  std::string path;
  uint64_t size = 0;
  bool isFolder = false;
  bool isRegular = false;  // a plain file: only these are overwritten
  bool isLink = false;     // a symbolic link: removed as a link, its target left alone
  std::string linkTarget;  // what a link points at, as stored in it
  uint64_t links = 1;      // names the file has (hard links)
};

// Whether the last component of `path` holds a wildcard ('*' or '?').
bool HasWildcard(const std::string& path);

// Opens the plain file `path` names without following a symbolic link, so a
// link put in its place fails the open (ELOOP) instead of leading the
// writes to its target; null with the last error set on failure.
platform::File OpenPlainFile(const std::string& path, platform::Access access, platform::Share share);

class QM_API CWipeDisk {
 public:
  virtual ~CWipeDisk() = default;

  // What `path` names: the path itself when it exists, whatever its name
  // holds; else, with a wildcard in its last component, the matching entries
  // of its folder, sorted by name. Empty when nothing matches.
  virtual std::vector<WipeEntry> Find(const std::string& path);
  // The entry `path` names literally, a link as the link itself; false with
  // the last error set.
  virtual bool Lookup(const std::string& path, WipeEntry* entry);
  // The entries of the folder `folder`, links as links, sorted by name;
  // false with the last error set when it cannot be read.
  virtual bool List(const std::string& folder, std::vector<WipeEntry>* entries);
  // The existing plain file, opened for writing without truncating it and
  // without following a link, so the passes land on its own blocks; null
  // with the last error set on failure.
  virtual std::unique_ptr<CWipeTarget> OpenForOverwrite(const std::string& path);
  // Never replaces an existing `to`.
  virtual bool Rename(const std::string& from, const std::string& to);
  virtual bool Delete(const std::string& path);
};

// The real disk.
CWipeDisk& SystemDisk();

}  // namespace qm::wipe
