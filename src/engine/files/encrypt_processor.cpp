#include "engine/files/encrypt_processor.h"

#include <strings.h>

#include <map>

#include "platform/temp_output.h"
#include "engine/files/entry_questions.h"
#include "engine/files/output_failure.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/folder_beneath.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/qmmisc.h"
#include "progress/sink.h"
#include "wipe/wipe_engine.h"

using qm::platform::TempOutput;
using qm::platform::SeekFrom;

CEncryptProcessor::CEncryptProcessor(HWND owner)
    : CFileProcessor(owner), m_wipe(qm::wipe::WipeOriginal) {}

void CEncryptProcessor::SetProgress(qm::progress::Sink* progress) {
  m_progress = progress;
  m_crypt.SetProgress(progress);
}

void CEncryptProcessor::Run(std::string& target) {
  m_crypt.Cipher().Restart();
  if (m_crypt.NameWithFolder())
    EncryptIntoArchive(target);
  else
    EncryptSeparately(target);
}

namespace {

// A relative folder as the list keeps it ("sub\\dir\\"), one name a part.
std::vector<std::string> FolderParts(const std::string& relativeFolder) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : relativeFolder) {
    if (c != '\\') {
      part += c;
      continue;
    }
    if (!part.empty()) parts.push_back(part);
    part.clear();
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

std::string CEncryptProcessor::OutputPathFor(const CFileInfo& info, const std::string& target) const {
  if (m_files.size() == 1) return target;
  // Flattened into one folder, two files of one name from two folders
  // would be one output: the folders they came from are kept below it.
  std::string folder = target.empty() ? qm::platform::FolderPart(info.m_fullPath) : target;
  if (!target.empty())
    for (const std::string& part : FolderParts(info.m_relativeFolder)) folder = qm::platform::JoinPath(folder, part);
  return qmmisc::WithKindExtension(qm::platform::JoinPath(folder, info.m_fileName), qmmisc::kEncryptedFile, qmmisc::ExtensionUse::Append);
}

std::vector<std::string> CEncryptProcessor::Outputs(const std::string& target) const {
  if (m_crypt.NameWithFolder()) return {target};
  std::vector<std::string> outputs;
  for (const auto& record : m_files) outputs.push_back(OutputPathFor(*record, target));
  return outputs;
}

void CEncryptProcessor::ShowFile(const CFileInfo& info) {
  qm::progress::ShowLabel(m_progress, info.m_fullPath);
  qm::progress::Pump(m_progress);
}

void CEncryptProcessor::EncryptSeparately(const std::string& target) {
  bool first = true;
  for (const auto& record : m_files) {
    CFileInfo& info = *record;
    // Every file reads its own salt, so each one gets a key and IV of its
    // own: one shared keystream would let one known file reveal the others.
    if (!first) m_crypt.RenewSalt();
    first = false;
    std::string output = OutputPathFor(info, target);
    if (qm::platform::PathExists(output) && !m_crypt.MayReplace(output, false)) {
      ++m_kept;
      continue;
    }
    if (m_crypt.OutputPathTooLong(output) && !qm::engine::ConfirmLongPath(m_crypt, output)) {
      ++m_kept;
      continue;
    }
    if (m_files.size() > 1 && !target.empty()) {
      const std::vector<std::string> parts = FolderParts(info.m_relativeFolder);
      // Made without following links below the target, as extraction does.
      if (!parts.empty() && qm::platform::MakeFoldersBeneath(target, parts) != qm::platform::BeneathResult::Ok)
        ThrowQM(QM_OPEN_FAILED, output);
    }

    // A failure removes this output only; the files done before stay done.
    TempOutput out(output);
    if (!out.IsOpen()) ThrowQM(QM_OPEN_FAILED, output);
    m_crypt.SetCurrentFile(&info);
    ShowFile(info);
    qm::engine::WriteNamingRealOutput(out, qm::engine::PartialOutput::Removed,
                                      [&] { m_crypt.EncryptEntry(out.File()); });
    m_crypt.SetCurrentFile(nullptr);
    // The bits of the source as it was read; they take effect at the commit.
    if (info.m_streamFd < 0) out.LimitMode(m_crypt.SourceMode());
    if (m_wipeOriginal) out.Flush();
    if (!out.Commit()) ThrowQM(QM_OPEN_FAILED, output);
    m_crypt.OutputLanded(output);
    ++m_written;
    if (m_wipeOriginal && m_wipe) m_wipe(info.m_fullPath);
  }
}

void CEncryptProcessor::EncryptIntoArchive(std::string archivePath) {
  m_leftOut.clear();
  if (qm::platform::PathExists(archivePath) && !m_crypt.MayReplace(archivePath, false)) {
    ++m_kept;
    return;
  }
  const std::vector<CFileInfo*> entries = ArchiveEntries();
  // A failure anywhere removes the whole archive.
  TempOutput archive(archivePath);
  if (!archive.IsOpen()) ThrowQM(QM_CREATE_FAILED, archivePath);
  for (CFileInfo* entry : entries) {
    CFileInfo& info = *entry;
    m_crypt.SetCurrentFile(&info);
    if (archive.File().Seek(0, SeekFrom::End) < 0) ThrowQM(QM_WRITE_FAILED, archivePath);
    ShowFile(info);
    qm::engine::WriteNamingRealOutput(archive, qm::engine::PartialOutput::Removed,
                                      [&] { m_crypt.EncryptEntry(archive.File()); });
    // Open to no one that any of its sources was closed to.
    archive.LimitMode(m_crypt.SourceMode());
  }
  m_crypt.SetCurrentFile(nullptr);
  if (m_wipeOriginal) archive.Flush();
  if (!archive.Commit()) ThrowQM(QM_CREATE_FAILED, archivePath);
  m_crypt.OutputLanded(archivePath);
  ++m_written;
  // Sources are wiped only once the archive that holds them stands.
  if (!m_wipeOriginal || !m_wipe) return;
  for (const CFileInfo* entry : entries) m_wipe(entry->m_fullPath);
}

std::vector<CFileInfo*> CEncryptProcessor::ArchiveEntries() {
  // Archive names compare without case where the format comes from, so two
  // sources whose names differ only in case would be one entry there: they
  // clash as an equal name does, and the one kept out is reported.
  struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return ::strcasecmp(a.c_str(), b.c_str()) < 0; }
  };
  std::vector<CFileInfo*> entries;
  std::map<std::string, size_t, CaseLess> byName;
  for (const auto& record : m_files) {
    CFileInfo& info = *record;
    const std::string name = m_crypt.NameWithFolder() ? info.m_relativeFolder + info.m_fileName : info.m_fileName;
    const auto [slot, added] = byName.try_emplace(name, entries.size());
    if (added) {
      entries.push_back(&info);
    } else if (qm::engine::ReplaceArchived(*entries[slot->second], info)) {
      m_leftOut.push_back(entries[slot->second]->m_fullPath);
      entries[slot->second] = &info;
    } else {
      m_leftOut.push_back(info.m_fullPath);
    }
  }
  return entries;
}
