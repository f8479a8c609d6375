// Adding files to an archive: the walk over the selection and the "FILE
// EXISTS" setting for names already archived.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "config/qm_registry.h"
#include "engine/archive/archive_processor.h"
#include "engine/files/entry_questions.h"
#include "platform/disk_io.h"
#include "frame/qm_exception.h"
#include "progress/sink.h"
#include "crypto/key_kind.h"

namespace {

// Key material handed over as the bytes of a key file, not as a path.
constexpr uint8_t kRawKeyKind = 2;

bool SameFile(const char* path, int fd) {
  struct stat a, b;
  return ::stat(path, &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool CArchiveProcessor::ShouldReplace(const CFileInfo& existing, const CFileInfo& incoming) const {
  return qm::engine::ReplaceArchived(existing, incoming);
}

void CArchiveProcessor::ShowFile(const std::string& text) {
  qm::progress::ShowLabel(m_progress, text);
  qm::progress::Pump(m_progress);
}

CFileInfo* CArchiveProcessor::InsertFile(const char* path, const char* relativeFolder) {
  // A selection that holds the archive itself must not feed it into itself.
  if (!path || SameFile(path, m_archive.Fd())) return nullptr;
  std::string folder = relativeFolder ? relativeFolder : "";
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  CFileInfo* record = CFileProcessor::InsertFile(path, folder.c_str());
  if (!record) return nullptr;
  const std::string name = folder + record->m_fileName;
  // A name that differs only in case is the same name where the archive's
  // names come from, so it clashes like an equal one.
  const std::string existingName = Clash(name);
  const CFileInfo* existing = existingName.empty() ? nullptr : m_files[m_index.at(existingName)].get();
  const auto sameName = [&](const std::pair<std::string, std::string>& added) { return added.first == existingName; };
  const bool ofThisRun = existing && std::any_of(m_added.begin(), m_added.end(), sameName);
  if (existing && !ShouldReplace(*existing, *record)) {
    if (ofThisRun || existingName != name) m_leftOut.push_back(path);
    m_files.pop_back();
    return nullptr;
  }
  const uint64_t oldOffset = existing ? existing->m_entryOffset : 0;
  ShowFile(record->m_fullPath);
  // Stored with its folder, so equal names in different folders stay apart.
  m_crypt.SetFlags(uint8_t(m_crypt.GetFlags() | CCryptProcessor::kFlagNameWithFolder));
  try {
    AppendCurrent(*record);
  } catch (...) {
    CloseArchive();
    throw;
  }
  if (!existing) {
    m_index.emplace(name, m_files.size() - 1);
  } else {
    // The new entry stands before the old one goes, so a crash in between
    // leaves the new one in force (a later entry of a name wins).
    CommitAppends(true);
    const bool replaced = RemoveReplacedEntry(oldOffset, record->m_entryOffset, path);
    LoadArchiveList();
    if (!replaced) return nullptr;
    // The source of a displaced entry of this run is no longer archived.
    const auto displaced = std::find_if(m_added.begin(), m_added.end(), sameName);
    if (displaced != m_added.end()) {
      m_leftOut.push_back(displaced->second);
      m_added.erase(displaced);
    }
  }
  m_added.emplace_back(name, path);
  const auto found = m_index.find(name);
  return found == m_index.end() ? nullptr : m_files[found->second].get();
}

bool CArchiveProcessor::RemoveReplacedEntry(uint64_t oldOffset, uint64_t added, const std::string& source) {
  const int64_t before = m_archive.Size();
  std::string message;
  try {
    RemoveAt(oldOffset);
    return true;
  } catch (CException* failure) {
    // A cancel ends the run; so does a failure that took the archive away.
    auto* qm = dynamic_cast<CQMException*>(failure);
    if ((qm && qm->Code() == QM_CANCELED) || !m_archive.IsOpen()) throw;
    message = failure->Message();
    failure->Delete();
  }
  // A removal that failed once its move had begun left its journal, which
  // finishes it now; one that failed before left the archive as it was.
  // Either way the run goes on from a whole archive, or ends here.
  qm::engine::RecoverArchive(m_archive, m_progress);
  if (m_archive.Size() != before) return true;
  // The old entry stands, so the new one goes again and the file stays out.
  // Made durable at once: a replacement that came back after a power failure
  // would displace the entry the run reported as kept.
  if (qm::platform::Disk().Truncate(m_archive.Fd(), off_t(added)) != 0 ||
      qm::platform::Disk().DataSync(m_archive.Fd()) != 0)
    ThrowQM(QM_WRITE_FAILED, m_path);
  m_notReplaced.emplace_back(source, message);
  return false;
}

void CArchiveProcessor::WipeAdded() {
  // An original is wiped only once its entry is durable and no later file of
  // the run can displace it.
  CommitAppends();
  if (!m_wipeOriginal || !m_wipe) return;
  for (const auto& [name, path] : m_added) m_wipe(path);
}

bool CArchiveProcessor::OpenForAdding(const std::string& archive, const void* material, uint8_t kind,
                                      uint8_t code) {
  const bool existed = qm::platform::FileExists(archive);
  // A new archive's passphrase is a new secret; refused before the file is made.
  if (!existed && material && qm::crypto::IsPassphrase(qm::crypto::KeyKind(kind)) &&
      *static_cast<const char*>(material) == '\0')
    ThrowQM(QM_MESSAGE, qm::crypto::kEnterPasswordText);
  OpenArchive(archive, material, kind, code, false);
  m_narrowToSources = !existed;
  if (!existed || m_archive.Size() == 0) {
    // Only a key file (1) or a key block (2) marks the entries key-based and
    // stores the key's ID; any other kind writes them as peers do, without.
    const bool keyBased = kind == uint8_t(qm::crypto::KeyKind::KeyFile) || kind == kRawKeyKind;
    m_crypt.SetFlags(keyBased ? CCryptProcessor::kFlagKeyBased : 0);
    m_crypt.Cipher().Restart();
  } else {
    LoadArchiveList();
  }
  return existed;
}

void CArchiveProcessor::AddAll(const std::vector<std::string>& files, const std::string& baseFolder,
                               bool existed) {
  try {
    AddListed(files, baseFolder);
  } catch (CException*) {
    CloseArchive();
    DropIfEmptyNew(existed);
    throw;
  }
  DropIfEmptyNew(existed);
}

void CArchiveProcessor::AddListed(const std::vector<std::string>& files, const std::string& baseFolder) {
  m_added.clear();
  m_leftOut.clear();
  m_notReplaced.clear();
  const int noDescent = CQMRegistry().GetRecDirs() ? 0 : 1;
  for (const std::string& file : files) AddFile(file, baseFolder, noDescent);
  CommitAppends();
  WipeAdded();
}

CException* CArchiveProcessor::AddBehindHeader(const std::string& path, const std::vector<std::string>& files,
                                        const uint8_t* keyBlock, uint8_t code) {
  m_walked.reset();
  m_archive = qm::platform::File::Open(path, qm::platform::Access::ReadWrite, qm::platform::Share::None,
                                       qm::platform::Disposition::OpenAlways);
  if (!m_archive.IsOpen()) ThrowQM(QM_OPEN_FAILED, path);
  m_path = path;
  qm::engine::RecoverArchive(m_archive, m_progress);
  m_crypt.SetAlgMode(code);
  m_crypt.UseKeyMaterial(keyBlock, kRawKeyKind, CCryptProcessor::Salt::Fresh);
  m_crypt.SetFlags(CCryptProcessor::kFlagKeyBased);
  m_crypt.Cipher().Restart();
  try {
    AddListed(files, "");
  } catch (CException* failure) {
    CloseArchive();
    return failure;
  }
  return nullptr;
}

void CArchiveProcessor::DropIfEmptyNew(bool existed) {
  // An archive this call created and left without entries is no archive.
  struct stat status;
  if (existed || ::stat(m_path.c_str(), &status) != 0 || status.st_size != 0) return;
  CloseArchive();
  qm::platform::DeleteFile(m_path);
}
