#pragma once
// The wipe engine: overwrites each file with the three patterns the given
// number of times, blurs its name through 26 renames and deletes it. Files
// whose old blocks an overwrite through the file might miss go through the
// cluster scan first. A symbolic link is removed the same way as a name
// only; what it points at is never opened for writing.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/api.h"
#include "wipe/wipe_disk.h"

namespace qm::progress {
class Sink;
}

namespace qm::wipe {

class CExtentSource;
class CVolumeSource;

class CWipeEngine {
 public:
  // The real disk, extents and volumes.
  CWipeEngine();
  CWipeEngine(CWipeDisk& disk, CExtentSource& extents, CVolumeSource& volumes);
  CWipeEngine(const CWipeEngine&) = delete;
  CWipeEngine& operator=(const CWipeEngine&) = delete;

  // Wipes the file `path` names, or, when no such name exists and its last
  // component holds '*' or '?', every matching file of its folder; folders
  // are skipped, never entered. Passes 0 take the configured "WIPE
  // ITERATIONS". Throws the wipe error at the first failure; files not yet
  // reached stay untouched.
  void WipePath(const std::string& path, const std::string& unused, uint32_t passes);
  // The file or link `path` names, taken literally (never as a pattern);
  // a missing one raises the wipe error. Passes 0 take the configured
  // "WIPE ITERATIONS".
  void WipeName(const std::string& path, uint32_t passes);
  // One listed file, taken literally, with the configured passes.
  void ProcessFile(const std::string& path, const std::string& folder);
  // The block's bar shows the progress of each file; null for none.
  void SetProgress(qm::progress::Sink* progress) { m_progress = progress; }
  qm::progress::Sink* Progress() const { return m_progress; }

 private:
  void WipeEntries(const std::vector<WipeEntry>& entries);
  void Announce(const std::string& path);
  void WipeFile(const WipeEntry& entry);
  void RemoveLink(const WipeEntry& entry);
  void OverwriteFile(const std::string& path, uint64_t size);
  // Blurs the name and deletes; `result` ends the file's line.
  void RemoveFile(const std::string& path, const std::string& result);

  CWipeDisk& m_disk;
  CExtentSource& m_extents;
  CVolumeSource& m_volumes;
  qm::progress::Sink* m_progress = nullptr;
};

// Wipes one file (taken literally) with the configured passes: the wipe of
// the originals once their encrypted copies are safely written. A file with
// other names (hard links) is kept, with a warning: overwriting it would
// destroy what those names show, and deleting this name alone would leave
// the data readable, so the wipe would protect nothing.
QM_API void WipeOriginal(const std::string& path);

}  // namespace qm::wipe
