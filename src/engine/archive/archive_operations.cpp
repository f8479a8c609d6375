// The steps that extract, remove and replace entries. A removal that empties
// the archive deletes the file and raises code 57.
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "config/qm_registry.h"
#include "engine/archive/archive_processor.h"
#include "frame/qm_exception.h"
#include "platform/paths.h"
#include "progress/sink.h"

namespace {

bool IsEmptyArchive(CException* failure) {
  auto* qm = dynamic_cast<CQMException*>(failure);
  return qm && qm->Code() == QM_ARCHIVE_EMPTY;
}

// Which file a path names, so an extraction that the user declined (an
// existing file kept) can be told from one that wrote the file.
std::pair<dev_t, ino_t> IdentityOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return {0, 0};
  return {status.st_dev, status.st_ino};
}

}  // namespace

void CArchiveProcessor::OpenAndLoad(const std::string& archive, const void* material, uint8_t kind) {
  OpenArchive(archive, material, kind, 0, false);
  LoadArchiveList();
  m_crypt.SetOverwrite(CQMRegistry().GetOverwrite() != 0);
}

const std::string* CArchiveProcessor::FirstUnlisted(const std::vector<std::string>& names) const {
  for (const std::string& name : names)
    if (!Find(name)) return &name;
  return nullptr;
}

uint32_t CArchiveProcessor::PackedTotal(const std::vector<std::string>& names) const {
  uint32_t total = 0;
  for (const std::string& name : names)
    if (const CFileInfo* entry = Find(name)) total += entry->m_packedSize;
  return total;
}

void CArchiveProcessor::ExtractNames(const std::vector<std::string>& names, const std::string& destination) {
  qm::progress::SetRange(m_progress, PackedTotal(names));
  for (const std::string& name : names) {
    ShowFile(name);
    ExtractByName(name, destination);
  }
}

bool CArchiveProcessor::ExtractedByName(const std::string& name, const std::string& destination) {
  const CFileInfo* entry = Find(name);
  const std::string output = entry ? qm::platform::JoinPath(destination.empty() ? "." : destination,
                                                            qm::platform::FromStoredName(entry->m_fullPath))
                                   : std::string();
  const auto before = IdentityOf(output);
  ExtractByName(name, destination);
  const auto after = IdentityOf(output);
  // An entry whose file was not written stays in the archive.
  return after != std::pair<dev_t, ino_t>{0, 0} && after != before;
}

void CArchiveProcessor::RemoveNames(const std::vector<std::string>& names, const std::string* destination) {
  qm::progress::SetRange(m_progress, destination ? PackedTotal(names) : uint32_t(names.size()));
  try {
    for (const std::string& name : names) {
      ShowFile(name);
      if (destination && !ExtractedByName(name, *destination)) continue;
      DeleteEntry(name);
      LoadArchiveList();
      if (!destination) qm::progress::Step(m_progress, 1);
    }
  } catch (CException* failure) {
    if (IsEmptyArchive(failure)) DropEmptyArchive();
    throw;
  }
}

void CArchiveProcessor::RemoveReplaced(uint64_t offset) {
  RemoveAt(offset);
  LoadArchiveList();
}
