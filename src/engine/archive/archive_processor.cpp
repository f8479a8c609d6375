#include "engine/archive/archive_processor.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "engine/format/archive_scan.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/private_file.h"
#include "platform/disk_io.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/system_error.h"
#include "wipe/wipe_engine.h"
#include "crypto/key_kind.h"

using qm::platform::File;
using qm::platform::SeekFrom;
using namespace qm::engine;

namespace {

std::string AfterLastBackslash(const std::string& name) {
  const size_t slash = name.rfind('\\');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string UpToLastBackslash(const std::string& name) {
  const size_t slash = name.rfind('\\');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

bool CArchiveProcessor::NameLess::operator()(const std::string& a, const std::string& b) const {
  const int folded = ::strcasecmp(a.c_str(), b.c_str());
  return folded != 0 ? folded < 0 : std::strcmp(a.c_str(), b.c_str()) < 0;
}

CArchiveProcessor::CArchiveProcessor(HWND owner) : CFileProcessor(owner), m_wipe(qm::wipe::WipeOriginal) {}

CArchiveProcessor::~CArchiveProcessor() = default;

void CArchiveProcessor::SetProgress(qm::progress::Sink* progress) {
  m_progress = progress;
  m_crypt.SetProgress(progress);
}

void CArchiveProcessor::OpenArchive(const std::string& path, const void* material, uint8_t kind,
                                    uint8_t newCode, bool createNew) {
  m_walked.reset();
  if (path.empty()) ThrowQM(QM_ARCHIVE_NOT_FOUND, path);
  const bool passphrase = qm::crypto::IsPassphrase(qm::crypto::KeyKind(kind));
  if (!material) ThrowQM(passphrase ? QM_INVALID_PASSWORD : QM_INVALID_KEY);
  const bool exists = qm::platform::FileExists(path);
  if (!exists && newCode == 0 && !createNew) ThrowQM(QM_ARCHIVE_NOT_FOUND, path);
  const bool made = !exists || createNew;
  // A new archive's code and key are checked before the file is made: a
  // refused one (a code that names no cipher, an unusable key file) must not
  // leave an empty file that the next call takes for an existing archive.
  if (made) SetNewArchiveKey(material, kind, newCode);
  using qm::platform::Disposition;
  const Disposition disposition =
      createNew ? Disposition::CreateAlways : exists ? Disposition::OpenExisting : Disposition::CreateNew;
  // An archive reached through a link is changed where it lies: opened under
  // its real path, the journal and a rewrite go beside the file itself, and
  // the rename of a rewrite replaces it, never the link. The processor's
  // messages keep the name the user gave.
  const std::string file = exists ? qm::platform::FollowLinks(path) : path;
  m_archive = File::Open(file, qm::platform::Access::ReadWrite, qm::platform::Share::None, disposition);
  if (!m_archive.IsOpen()) ThrowQM(QM_OPEN_FAILED, path);
  m_path = path;
  if (made) return;
  const std::string journal = JournalPathFor(file);
  const bool journalFound = qm::platform::PathExists(journal);
  // Recovery runs before the key is checked, so even a wrong password or key
  // may finish or undo a change here. That is sound only because a journal is
  // applied solely to the archive it was written for (its device, inode,
  // owner, size and the hash of the bytes it protects must all match): the
  // change it completes is one this archive's owner started with the right
  // key, and finishing it is what the next right-key open would do. A journal
  // that does not belong is left alone.
  RecoverArchive(m_archive, m_progress);
  const bool recovered = journalFound && !qm::platform::PathExists(journal);

  const int64_t size = m_archive.Size();
  if (size < 0) ThrowQM(QM_READ_FAILED, path);
  // A file that is there but holds no entry has no byte 6 to read, so it is
  // refused rather than taken for an empty archive that any key would open;
  // a truncated archive must not go unnoticed. Adding may start afresh only
  // in an archive this open creates, or in one whose first adding was
  // interrupted and which the recovery just cut back to nothing.
  if (size == 0 && !(newCode != 0 && recovered)) ThrowQM(QM_READ_FAILED, path);
  if (size == 0) {
    SetNewArchiveKey(material, kind, newCode);
    return;
  }
  CheckArchiveKey(material, kind);
}

void CArchiveProcessor::CheckArchiveKey(const void* material, uint8_t kind) {
  const bool passphrase = qm::crypto::IsPassphrase(qm::crypto::KeyKind(kind));
  const std::string& path = m_path;
  uint8_t lead[kLeadBytes];
  if (m_archive.Seek(0, SeekFrom::Begin) != 0 || !m_archive.ReadExact(lead, sizeof lead))
    ThrowQM(QM_READ_FAILED, path);
  m_archive.Seek(0, SeekFrom::Begin);
  // The first entry's code is the archive's; a code that names no cipher
  // can only come from a damaged archive.
  const uint8_t code = lead[kOffsetAlgMode];
  if (code == 0 || code > kMaxAlgModeCode) ThrowQM(QM_BAD_CHECKSUM);
  m_crypt.SetAlgMode(code);
  if (passphrase) {
    if (!m_crypt.VerifyPassword(m_archive, static_cast<const char*>(material))) ThrowQM(QM_INVALID_PASSWORD);
  } else if (!m_crypt.VerifyKey(m_archive, material, kind)) {
    ThrowQM(QM_INVALID_KEY);
  }
  m_crypt.SetKeyBased(!passphrase);
}

void CArchiveProcessor::SetNewArchiveKey(const void* material, uint8_t kind, uint8_t newCode) {
  m_crypt.SetAlgMode(newCode == 0 ? 1 : newCode);
  m_crypt.UseKeyMaterial(material, kind, CCryptProcessor::Salt::Fresh);
}

void CArchiveProcessor::ClearList() {
  if (!m_archive.IsOpen()) ThrowQM(QM_ARCHIVE_NOT_FOUND, m_path);
  m_walked.reset();
  Reset();
  m_index.clear();
  m_lastFound = m_index.end();
}

void CArchiveProcessor::NoteWalked() {
  m_archive.Seek(0, SeekFrom::Begin);
  // Held unshared for writing since it was opened, the archive stays as
  // walked until this processor changes it.
  struct stat status;
  if (::fstat(m_archive.Fd(), &status) != 0) return;
  m_walked = status.st_mode & 0777;
  m_walkStamp = StampOf(status);
}

void CArchiveProcessor::LoadArchiveList() {
  ClearList();
  const int64_t size = m_archive.Size();
  if (size < 0) ThrowQM(QM_READ_FAILED, m_path);
  ArchiveWalk walk(m_archive, uint64_t(size), m_crypt.Cipher(), m_progress);
  while (walk.Next()) ListEntry(walk.Header(), walk.Offset(), walk.HeaderLength());
  NoteWalked();
}

CArchiveProcessor::Stamp CArchiveProcessor::StampOf(const struct stat& status) {
  auto nanoseconds = [](const struct timespec& time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; };
  return {uint64_t(status.st_dev), uint64_t(status.st_ino), uint64_t(status.st_size), nanoseconds(status.st_mtim),
          nanoseconds(status.st_ctim)};
}

void CArchiveProcessor::OverWalkedEntries(const std::function<void()>& work) {
  // A writer that ignores the share mode could have changed the archive
  // since the walk; then every entry is summed again as it is read.
  struct stat status;
  m_trustWalk = m_walked && ::fstat(m_archive.Fd(), &status) == 0 && StampOf(status) == m_walkStamp;
  try {
    work();
  } catch (...) {
    m_trustWalk = false;
    throw;
  }
  m_trustWalk = false;
}

void CArchiveProcessor::ListEntry(const EntryHeader& header, uint64_t offset, uint32_t headerLength) {
  // Later steps read with the flags of the entry walked last.
  m_crypt.SetFlags(header.flags);
  auto info = std::make_unique<CFileInfo>();
  info->m_fullPath = header.name;
  info->m_fileName = AfterLastBackslash(header.name);
  info->m_relativeFolder = UpToLastBackslash(header.name);
  if (!info->m_relativeFolder.empty()) info->m_relativeFolder.pop_back();
  info->m_size = header.sourceSize;
  info->m_fullSize = header.sourceSize;
  info->m_packedSize = header.totalLength - headerLength;
  info->m_entryOffset = uint32_t(offset);
  info->m_creation = header.creation;
  info->m_lastWrite = header.lastWrite;
  const auto [slot, added] = m_index.try_emplace(header.name, m_files.size());
  if (added)
    m_files.push_back(std::move(info));
  else
    m_files[slot->second] = std::move(info);
}

std::vector<std::string> CArchiveProcessor::Matches(const std::string& name) const {
  // Names equal without case form one run of the index around `name`'s place.
  auto first = m_index.lower_bound(name);
  while (first != m_index.begin() && ::strcasecmp(std::prev(first)->first.c_str(), name.c_str()) == 0) --first;
  std::vector<std::string> matches;
  for (auto it = first; it != m_index.end() && ::strcasecmp(it->first.c_str(), name.c_str()) == 0; ++it)
    matches.push_back(it->first);
  return matches;
}

std::string CArchiveProcessor::Clash(const std::string& name) const {
  if (m_index.count(name)) return name;
  const std::vector<std::string> matches = Matches(name);
  return matches.empty() ? std::string() : matches.front();
}

std::string CArchiveProcessor::Ambiguity(const std::vector<std::string>& names) const {
  for (const std::string& name : names) {
    if (m_index.count(name)) continue;
    const std::vector<std::string> matches = Matches(name);
    if (matches.size() < 2) continue;
    std::string text = "The name " + name + " matches several entries of the archive, which differ only in case:";
    for (const std::string& match : matches) text += "\n" + match;
    return text + "\nGive one of them exactly as listed.";
  }
  return {};
}

const CFileInfo* CArchiveProcessor::Find(const std::string& name) const {
  // A run over the list asks for its names in order: the entry after the
  // one found last is looked at before the whole index.
  if (m_lastFound != m_index.end()) {
    const auto next = std::next(m_lastFound);
    if (next != m_index.end() && next->first == name) {
      m_lastFound = next;
      return m_files[next->second].get();
    }
  }
  const auto exact = m_index.find(name);
  if (exact != m_index.end()) {
    m_lastFound = exact;
    return m_files[exact->second].get();
  }
  const std::vector<std::string> matches = Matches(name);
  if (matches.size() > 1) ThrowQM(QM_MESSAGE, Ambiguity({name}));
  return matches.empty() ? nullptr : m_files[m_index.at(matches.front())].get();
}

std::vector<std::string> CArchiveProcessor::Names() const {
  std::vector<std::string> names;
  names.reserve(m_index.size());
  for (const auto& [name, slot] : m_index) names.push_back(m_files[slot]->m_fullPath);
  return names;
}

void CArchiveProcessor::VisitListed(const std::function<void(const CFileInfo&)>& visit) const {
  for (const auto& [name, slot] : m_index) visit(*m_files[slot]);
}

void CArchiveProcessor::RemoveAt(uint64_t offset) {
  m_walked.reset();
  uint8_t total[kTotalLengthSize];
  const int64_t size = m_archive.Size();
  if (size < 0 || m_archive.Seek(int64_t(offset + kOffsetTotal), SeekFrom::Begin) < 0 ||
      !m_archive.ReadExact(total, sizeof total))
    ThrowQM(QM_READ_FAILED, m_path);
  const uint64_t next = offset + GetU32(total) + kChecksumSize;
  if (next > uint64_t(size)) ThrowQM(QM_BAD_CHECKSUM);
  RemoveRange(m_archive, offset, next, m_progress);
}

void CArchiveProcessor::DeleteEntry(const std::string& name) {
  const CFileInfo* entry = Find(name);
  if (!entry) ThrowQM(QM_MESSAGE, "DELETE:", "Cannot find file in archive");
  RemoveAt(entry->m_entryOffset);
  if (m_archive.Size() == 0) ThrowQM(QM_ARCHIVE_EMPTY);
}

void CArchiveProcessor::AppendCurrent(CFileInfo& record) {
  m_walked.reset();
  if (!m_appends) m_appends = std::make_unique<AppendGuard>(m_archive);
  const int64_t end = m_archive.Seek(0, SeekFrom::End);
  if (end < 0) ThrowQM(QM_WRITE_FAILED, m_path);
  record.m_entryOffset = uint32_t(end);
  const unsigned bits = qm::platform::PermissionBits(record.m_fullPath);
  m_sourceBits &= bits;
  // Cipher text only: an archive that will not narrow is still written.
  if (m_narrowToSources) qm::platform::NarrowMode(m_archive.Fd(), bits);
  m_crypt.SetCurrentFile(&record);
  try {
    const uint32_t headerLength = m_crypt.HeaderSize();
    m_crypt.EncryptEntry(m_archive);
    record.m_packedSize = uint32_t(m_archive.Size() - end - int64_t(kChecksumSize) - headerLength);
  } catch (CQMException* failure) {
    m_crypt.SetCurrentFile(nullptr);
    // The entries before this one stand; its own partial bytes go.
    const bool restored = qm::platform::Disk().Truncate(m_archive.Fd(), off_t(end)) == 0;
    if (restored) CommitAppends();
    if (failure->Code() != QM_WRITE_FAILED) throw;
    // Named as the user knows the archive, with the system's cause.
    failure->Delete();
    std::string cause = qm::platform::ErrorText(m_archive.WriteError());
    if (!cause.empty()) cause += ".";
    if (restored) cause += std::string(cause.empty() ? "" : " ") + "The archive was left as it was.";
    ThrowQM(QM_WRITE_FAILED, m_path, cause);
  } catch (...) {
    m_crypt.SetCurrentFile(nullptr);
    if (qm::platform::Disk().Truncate(m_archive.Fd(), off_t(end)) == 0) CommitAppends();
    throw;
  }
  m_crypt.SetCurrentFile(nullptr);
}

void CArchiveProcessor::CommitAppends(bool beforeRemoval) {
  if (!m_appends) return;
  m_appends->Commit(!beforeRemoval);
  m_appends.reset();
}

bool CArchiveProcessor::ExtractByName(const std::string& name, const std::string& destination) {
  const CFileInfo* entry = Find(name);
  if (!entry) ThrowQM(QM_MESSAGE, "EXTRACT:", "Cannot find file in archive");
  try {
    // The header's fields and the chunks each start the cipher afresh.
    if (m_trustWalk && m_walked) {
      const CCryptProcessor::WalkedEntry walked{entry->m_entryOffset, *m_walked};
      return m_crypt.ExtractEntry(m_archive, destination, &walked);
    }
    m_crypt.Cipher().Restart();
    if (m_archive.Seek(entry->m_entryOffset, SeekFrom::Begin) != int64_t(entry->m_entryOffset))
      ThrowQM(QM_READ_FAILED, m_path);
    return m_crypt.ExtractEntry(m_archive, destination);
  } catch (...) {
    CloseArchive();
    throw;
  }
}

void CArchiveProcessor::CheckByName(const std::string& name) {
  const CFileInfo* entry = Find(name);
  if (!entry) ThrowQM(QM_MESSAGE, "EXTRACT:", "Cannot find file in archive");
  if (m_trustWalk && m_walked) {
    const CCryptProcessor::WalkedEntry walked{entry->m_entryOffset, *m_walked};
    m_crypt.CheckEntry(m_archive, &walked);
    return;
  }
  m_crypt.Cipher().Restart();
  if (m_archive.Seek(entry->m_entryOffset, SeekFrom::Begin) != int64_t(entry->m_entryOffset))
    ThrowQM(QM_READ_FAILED, m_path);
  m_crypt.CheckEntry(m_archive);
}

void CArchiveProcessor::AddFileAs(const std::string& source, const std::string& name) {
  CFileInfo record;
  {
    File probe = File::Open(source, qm::platform::Access::Read, qm::platform::Share::ReadWrite,
                            qm::platform::Disposition::OpenExisting);
    qm::platform::FileTimes times;
    const int64_t size = probe.IsOpen() ? probe.Size() : -1;
    if (size < 0 || !probe.GetTimes(&times)) ThrowQM(QM_OPEN_FAILED, source);
    record.m_fullSize = uint64_t(size);
    record.m_size = uint32_t(size);
    record.m_creation = times.creation;
    record.m_lastWrite = times.lastWrite;
  }
  record.m_fullPath = source;
  // The entry takes the source's file name inside the folder of the name it
  // replaces: an edited copy saved under another name comes back under it.
  record.m_fileName = qm::platform::FileNamePart(source);
  record.m_relativeFolder = UpToLastBackslash(name);
  m_crypt.SetFlags(uint8_t(m_crypt.GetFlags() | CCryptProcessor::kFlagNameWithFolder));
  AppendCurrent(record);
  CommitAppends(true);
}

void CArchiveProcessor::DropEmptyArchive() {
  // The emptied file goes, not a link that led to it.
  const std::string file = m_archive.IsOpen() ? m_archive.Path() : qm::platform::FollowLinks(m_path);
  CloseArchive();
  qm::platform::DeleteFile(file);
}
