// The steps that extract, remove and replace entries. A removal that empties
// the archive deletes the file and raises code 57.
#include <utility>
#include <vector>

#include "config/qm_registry.h"
#include "engine/archive/archive_processor.h"
#include "frame/qm_exception.h"
#include "platform/paths.h"
#include "progress/sink.h"

namespace {

// True only for a CQMException carrying QM_ARCHIVE_EMPTY; any other CException type fails the cast
// and gives false.
bool IsEmptyArchive(CException* failure) {
  auto* qm = dynamic_cast<CQMException*>(failure);
  return qm && qm->Code() == QM_ARCHIVE_EMPTY;
}

}  // namespace

void CArchiveProcessor::OpenAndLoad(const std::string& archive, const void* material, uint8_t kind) {
  OpenArchive(archive, material, kind, 0, false);
  LoadArchiveList();
  m_crypt.SetOverwrite(CQMRegistry().GetOverwrite() != 0);
}

// Returns a pointer into `names`, valid only while that vector lives; Find may throw when a name
// matches several entries differing only in case.
const std::string* CArchiveProcessor::FirstUnlisted(const std::vector<std::string>& names) const {
  for (const std::string& name : names)
    if (!Find(name)) return &name;
  return nullptr;
}

// Names the archive lacks add nothing, and a name given twice is counted twice.
uint32_t CArchiveProcessor::PackedTotal(const std::vector<std::string>& names) const {
  uint32_t total = 0;
  for (const std::string& name : names)
    if (const CFileInfo* entry = Find(name)) total += entry->m_packedSize;
  return total;
}

void CArchiveProcessor::ExtractNames(const std::vector<std::string>& names, const std::string& destination) {
  qm::progress::SetRange(m_progress, PackedTotal(names));
  OverWalkedEntries([&] {
    for (const std::string& name : names) {
      ShowFile(name);
      ExtractByName(name, destination);
    }
  });
}

void CArchiveProcessor::ExtractAll(const std::string& destination) {
  uint32_t total = 0;
  VisitListed([&](const CFileInfo& entry) { total += entry.m_packedSize; });
  qm::progress::SetRange(m_progress, total);
  // The list does not change while entries are extracted.
  OverWalkedEntries([&] {
    VisitListed([&](const CFileInfo& entry) {
      ShowFile(entry.m_fullPath);
      ExtractByName(entry.m_fullPath, destination);
    });
  });
}

void CArchiveProcessor::CheckNames(const std::vector<std::string>& names,
                                   const std::function<void(const std::string&)>& check) {
  qm::progress::SetRange(m_progress, PackedTotal(names));
  OverWalkedEntries([&] {
    for (const std::string& name : names) {
      ShowFile(name);
      check(name);
    }
  });
}

void CArchiveProcessor::RemoveNames(const std::vector<std::string>& names, const std::string* destination) {
  // With a destination the range is packed bytes; without one it counts entries, one step per
  // removal (three names give a range of 3).
  qm::progress::SetRange(m_progress, destination ? PackedTotal(names) : uint32_t(names.size()));
  try {
    for (const std::string& name : names) {
      ShowFile(name);
      // An entry whose file was not written stays; one written under a name
      // chosen in Save As was extracted and goes.
      if (destination && !ExtractByName(name, *destination)) continue;
      DeleteEntry(name);
      // Removal moves every later entry down, so the list's offsets are stale; it is read again
      // before the next name is looked up.
      LoadArchiveList();
      if (!destination) qm::progress::Step(m_progress, 1);
    }
  } catch (CException* failure) {
    // DeleteEntry raises code 57 once the file is empty; the file is deleted, and the same
    // exception goes on to the caller.
    if (IsEmptyArchive(failure)) DropEmptyArchive();
    throw;
  }
}

void CArchiveProcessor::RemoveReplaced(uint64_t offset) {
  RemoveAt(offset);
  // Reloaded for the same reason: entries behind `offset` now lie at smaller offsets.
  LoadArchiveList();
}
