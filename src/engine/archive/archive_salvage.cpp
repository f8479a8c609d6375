// Reading what a damaged archive still holds: the archive is opened for
// reading only and walked past its damaged stretches, and each intact entry
// is extracted on its own, so one failure never ends the rest.
#include <vector>

#include "crypto/key_kind.h"
#include "engine/archive/archive_processor.h"
#include "engine/format/archive_salvage.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/paths.h"
#include "progress/sink.h"

using qm::platform::File;
using qm::platform::SeekFrom;
using namespace qm::engine;

void CArchiveProcessor::OpenForReading(const std::string& path, const void* material, uint8_t kind) {
  if (path.empty()) ThrowQM(QM_ARCHIVE_NOT_FOUND, path);
  const bool passphrase = qm::crypto::IsPassphrase(qm::crypto::KeyKind(kind));
  if (!material) ThrowQM(passphrase ? QM_INVALID_PASSWORD : QM_INVALID_KEY);
  if (!qm::platform::FileExists(path)) ThrowQM(QM_ARCHIVE_NOT_FOUND, path);
  // Others may read alongside: nothing here changes the file.
  m_archive = File::Open(path, qm::platform::Access::Read, qm::platform::Share::Read,
                         qm::platform::Disposition::OpenExisting);
  if (!m_archive.IsOpen()) ThrowQM(QM_OPEN_FAILED, path);
  m_path = path;
  const int64_t size = m_archive.Size();
  if (size <= 0) ThrowQM(QM_READ_FAILED, path);
  CheckArchiveKey(material, kind);
}

void CArchiveProcessor::LoadIntactList(std::vector<SalvageLoss>& losses) {
  ClearList();
  const int64_t size = m_archive.Size();
  if (size < 0) ThrowQM(QM_READ_FAILED, m_path);
  // The key was checked against the first entry's salt and key check:
  // every entry of this archive carries the same sixteen bytes.
  uint8_t mark[kArchiveMarkSize];
  if (m_archive.Seek(kOffsetSalt, SeekFrom::Begin) != kOffsetSalt || !m_archive.ReadExact(mark, sizeof mark))
    ThrowQM(QM_READ_FAILED, m_path);
  SalvageWalk walk(m_archive, uint64_t(size), m_crypt.Cipher(), mark, m_progress);
  for (SalvageWalk::Step step; (step = walk.Next()) != SalvageWalk::Step::End;) {
    if (step == SalvageWalk::Step::Loss)
      losses.push_back(walk.Loss());
    else
      ListEntry(walk.Header(), walk.Offset(), walk.HeaderLength());
  }
  // Only entries whose checksums held were listed: they can be trusted as
  // the archive walk's are.
  NoteWalked();
}

bool CArchiveProcessor::ExtractListed(const CFileInfo& entry, const std::string& destination) {
  m_crypt.Cipher().Restart();
  if (m_archive.Seek(entry.m_entryOffset, SeekFrom::Begin) != int64_t(entry.m_entryOffset))
    ThrowQM(QM_READ_FAILED, m_path);
  return m_crypt.ExtractEntry(m_archive, destination);
}

uint64_t CArchiveProcessor::EntryEnd(const CFileInfo& entry) {
  uint8_t total[kTotalLengthSize];
  if (m_archive.Seek(int64_t(entry.m_entryOffset) + kOffsetTotal, SeekFrom::Begin) < 0 ||
      !m_archive.ReadExact(total, sizeof total))
    ThrowQM(QM_READ_FAILED, m_path);
  return uint64_t(entry.m_entryOffset) + GetU32(total) + kChecksumSize;
}

void CArchiveProcessor::ExtractEach(const std::function<void(const CFileInfo&)>& extract) {
  uint32_t total = 0;
  VisitListed([&](const CFileInfo& entry) { total += entry.m_packedSize; });
  qm::progress::SetRange(m_progress, total);
  VisitListed([&](const CFileInfo& entry) {
    ShowFile(entry.m_fullPath);
    extract(entry);
  });
}
