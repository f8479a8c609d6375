// The exported operations that extract, remove and replace entries. Several
// of them show a failure themselves and end normally; a removal that empties
// the archive deletes the file and passes code 57 on.
#include <sys/stat.h>

#include <utility>

#include "config/qm_registry.h"
#include "engine/archive/archive_processor.h"
#include "frame/qm_exception.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "progress/sink.h"

namespace {

constexpr char kUnknownName[] = "Unrecoverable error #6";
constexpr char kUnknownNameCaption[] = "Error";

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

void CArchiveProcessor::Report(CException* failure) {
  if (!m_showFailures) throw failure;
  failure->ReportError(MB_OK);
  failure->Delete();
}

void CArchiveProcessor::OpenAndLoad(const std::string& archive, const void* material, uint8_t kind) {
  OpenArchive(archive, material, kind, 0, false);
  LoadArchiveList();
  m_crypt.SetOverwrite(CQMRegistry().GetOverwrite() != 0);
}

bool CArchiveProcessor::AllListed(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (Find(name)) continue;
    if (!m_showFailures) ThrowQM(QM_MESSAGE, "The archive holds no entry named " + name);
    qm::platform::Ui().MessageBox(nullptr, kUnknownName, kUnknownNameCaption, MB_ICONERROR);
    return false;
  }
  return true;
}

uint32_t CArchiveProcessor::PackedTotal(const std::vector<std::string>& names) const {
  uint32_t total = 0;
  for (const std::string& name : names)
    if (const CFileInfo* entry = Find(name)) total += entry->m_packedSize;
  return total;
}

void CArchiveProcessor::ExtractAll(const std::string& archive, const std::string& destination,
                                   const void* material, uint8_t kind) {
  OpenAndLoad(archive, material, kind);
  ExtractNames(Names(), destination);
}

void CArchiveProcessor::ExtractSome(const std::string& archive, const std::vector<std::string>& names,
                                    const std::string& destination, const void* material, uint8_t kind) {
  OpenAndLoad(archive, material, kind);
  if (!AllListed(names)) return;
  ExtractNames(names, destination);
}

// The first failure is shown and ends the run; what was extracted stays.
void CArchiveProcessor::ExtractNames(const std::vector<std::string>& names, const std::string& destination) {
  qm::progress::SetRange(m_progress, PackedTotal(names));
  try {
    for (const std::string& name : names) {
      ShowFile(name);
      ExtractByName(name, destination);
    }
  } catch (CException* failure) {
    Report(failure);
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

void CArchiveProcessor::RemoveListed(const std::vector<std::string>& names, const std::string* destination) {
  try {
    for (const std::string& name : names) {
      ShowFile(name);
      if (destination && !ExtractedByName(name, *destination)) continue;
      DeleteEntry(name);
      LoadArchiveList();
      if (!destination) qm::progress::Step(m_progress, 1);
    }
  } catch (CException* failure) {
    if (IsEmptyArchive(failure)) {
      DropEmptyArchive();
      throw;
    }
    Report(failure);
  }
}

void CArchiveProcessor::RemoveSome(const std::string& archive, const std::vector<std::string>& names,
                                   const void* material, uint8_t kind) {
  OpenAndLoad(archive, material, kind);
  qm::progress::SetRange(m_progress, uint32_t(names.size()));
  RemoveListed(names, nullptr);
}

void CArchiveProcessor::ExtractAndRemove(const std::string& archive, const std::vector<std::string>& names,
                                         const std::string& destination, const void* material, uint8_t kind) {
  OpenAndLoad(archive, material, kind);
  if (!AllListed(names)) return;
  qm::progress::SetRange(m_progress, PackedTotal(names));
  RemoveListed(names, &destination);
}

void CArchiveProcessor::ReplaceEntry(const std::string& archive, const std::string& name,
                                     const std::string& source, const void* material, uint8_t kind) {
  OpenAndLoad(archive, material, kind);
  const CFileInfo* entry = Find(name);
  if (!entry) {
    Report(new CQMException(QM_MESSAGE, "DELETE:", "Cannot find file in archive"));
    return;
  }
  const uint64_t oldOffset = entry->m_entryOffset;
  // The new entry is appended before the old one goes: a failure or a crash
  // in between never loses the entry.
  AddFileAs(source, name);
  try {
    RemoveAt(oldOffset);
    LoadArchiveList();
  } catch (CException* failure) {
    Report(failure);
  }
}
