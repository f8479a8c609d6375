#pragma once
// The disk as the wipe engine reaches it: finding what a path names, opening
// a file for the passes, renaming and deleting. Tests put a stand-in here to
// watch the writes and to make a step fail.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wipe/overwrite.h"

namespace qm::wipe {

struct WipeEntry {
  std::string path;
  uint64_t size = 0;
  bool isFolder = false;
  bool isRegular = false;  // a plain file (links followed); only these are wiped
};

class CWipeDisk {
 public:
  virtual ~CWipeDisk() = default;

  // What `path` names: with '*' in its last component the matching entries
  // of its folder, sorted by name; otherwise the path itself, taken
  // literally. Empty when nothing matches.
  virtual std::vector<WipeEntry> Find(const std::string& path);
  // The entry `path` names literally; false with the last error set.
  virtual bool Lookup(const std::string& path, WipeEntry* entry);
  // The existing file, opened for writing without truncating it, so the
  // passes land on its own blocks; null with the last error set on failure.
  virtual std::unique_ptr<CWipeTarget> OpenForOverwrite(const std::string& path);
  // Never replaces an existing `to`.
  virtual bool Rename(const std::string& from, const std::string& to);
  virtual bool Delete(const std::string& path);
};

// The real disk.
CWipeDisk& SystemDisk();

}  // namespace qm::wipe
