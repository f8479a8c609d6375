#include "wipe/wipe_engine.h"

#include "platform/notices.h"
#include "platform/system_error.h"
#include "progress/sink.h"
#include "wipe/blur_names.h"
#include "wipe/block_volume.h"
#include "wipe/cluster_scan.h"
#include "wipe/extent_map.h"
#include "wipe/overwrite.h"
#include "wipe/wipe_error.h"

namespace qm::wipe {

namespace {

// Moves the bar in proportion to the bytes written, so that it ends at the
// file's size after the last pattern of the last pass. The whole size goes
// to the sink: a caller's C block keeps its low 32 bits, a typed bar all.
class CBarDriver {
 public:
  CBarDriver(qm::progress::Sink* progress, uint64_t size, uint32_t passes)
      : m_progress(progress), m_range(size), m_total(size * kPatternCount * passes) {
    progress::SetRange(m_progress, m_range);
  }

  void Wrote(uint32_t bytes) {
    if (m_total == 0) return;
    m_written += bytes;
    const uint64_t position = static_cast<uint64_t>(static_cast<unsigned __int128>(m_written) * m_range / m_total);
    progress::Step(m_progress, position - m_shown);
    m_shown = position;
  }

 private:
  qm::progress::Sink* m_progress;
  uint64_t m_range;
  uint64_t m_total;
  uint64_t m_written = 0;
  uint64_t m_shown = 0;
};

[[noreturn]] void FailOverwrite(const std::string& path, int error) {
  platform::Notices().Output("\nError overwriting " + path + ": ");
  RaiseWipeError(path, error);
}

}  // namespace

CWipeEngine::CWipeEngine() : CWipeEngine(SystemDisk(), SystemExtents(), SystemVolumes()) {}

CWipeEngine::CWipeEngine(CWipeDisk& disk, CExtentSource& extents, CVolumeSource& volumes)
    : m_disk(disk), m_extents(extents), m_volumes(volumes) {}

void CWipeEngine::WipePath(const std::string& path, const std::string& unused, uint32_t passes) {
  (void)unused;
  SetPassCount(passes);
  WipeEntries(m_disk.Find(path));
}

void CWipeEngine::WipeName(const std::string& path, uint32_t passes) {
  SetPassCount(passes);
  WipeEntry entry;
  if (!m_disk.Lookup(path, &entry)) {
    const int error = platform::LastError();
    Announce(path);
    RaiseWipeError(path, error);
  }
  WipeEntries({entry});
}

void CWipeEngine::ProcessFile(const std::string& path, const std::string& folder) {
  (void)folder;
  SetPassCount(0);
  WipeEntry entry;
  if (m_disk.Lookup(path, &entry)) WipeEntries({entry});
}

void CWipeEngine::WipeEntries(const std::vector<WipeEntry>& entries) {
  // Only plain files hold contents to wipe; a device or a pipe reached
  // through a pattern must never be written or waited on. A link is only a
  // name: its target may be anybody's file, so it is never written.
  for (const WipeEntry& entry : entries) {
    if (entry.isLink)
      RemoveLink(entry);
    else if (entry.isRegular)
      WipeFile(entry);
  }
}

void CWipeEngine::RemoveLink(const WipeEntry& entry) {
  Announce(entry.path);
  RemoveFile(entry.path, "symbolic link deleted; its target " + entry.linkTarget + " was not wiped.\n");
}

void CWipeEngine::WipeFile(const WipeEntry& entry) {
  const std::string& path = entry.path;
  Announce(path);
  const ScanOutcome outcome = ClusterScan(path, entry.size, m_extents, m_volumes);
  if (outcome != ScanOutcome::Overwritten) OverwriteFile(path, entry.size);
  // The overwritten contents stay reachable through the file's other names.
  const uint64_t others = entry.links > 1 ? entry.links - 1 : 0;
  RemoveFile(path, others == 0 ? std::string("deleted.\n")
                   : "deleted, but " + std::to_string(others) +
                         (others == 1 ? " other name still holds" : " other names still hold") +
                         " the overwritten file.\n");
  if (outcome == ScanOutcome::Incomplete) {
    platform::Notices().Output("The file system may keep earlier copies of the blocks of " + path + ".\n");
    platform::Notices().Flush();
  }
}

void CWipeEngine::OverwriteFile(const std::string& path, uint64_t size) {
  std::unique_ptr<CWipeTarget> file = m_disk.OpenForOverwrite(path);
  if (!file) {
    const int error = platform::LastError();
    platform::Notices().Output("\nError opening " + path + " for delete: ");
    RaiseWipeError(path, error);
  }
  if (size == 0) return;
  // Writing the last byte first makes sure the file has its full size.
  if (!file->WriteAt(size - 1, PatternBuffer(0), 1)) FailOverwrite(path, platform::LastError());
  CBarDriver bar(m_progress, size, PassCount());
  if (!OverwriteRegions(*file, {{0, size}}, [&bar](uint32_t bytes) { bar.Wrote(bytes); }))
    FailOverwrite(path, platform::LastError());
}

void CWipeEngine::Announce(const std::string& path) {
  platform::Notices().Output(path + "...");
  platform::Notices().Flush();
}

void CWipeEngine::RemoveFile(const std::string& path, const std::string& result) {
  const std::string last = BlurName(m_disk, path);
  if (!m_disk.Delete(last)) {
    const int error = platform::LastError();
    platform::Notices().Output("\nError deleting " + path + ": ");
    if (last != path && !m_disk.Rename(last, path))
      platform::Notices().Output("\nError renaming file back to original name. File is left as " + last + "\n");
    RaiseWipeError(path, error);
  }
  platform::Notices().Output(result);
  platform::Notices().Flush();
}

void WipeOriginal(const std::string& path) {
  WipeEntry entry;
  if (SystemDisk().Lookup(path, &entry) && entry.isRegular && entry.links > 1) {
    platform::Notices().Warning(path + " has " + std::to_string(entry.links) +
                                " names (hard links); it was kept, as wiping it would overwrite the data all of "
                                "them show.");
    return;
  }
  CWipeEngine engine;
  engine.ProcessFile(path, {});
}

}  // namespace qm::wipe
