#include "engine/files/encrypt_processor.h"


#include "config/qm_registry.h"
#include "platform/temp_output.h"
#include "engine/files/entry_questions.h"
#include "engine/files/output_failure.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/paths.h"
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

void CEncryptProcessor::Encrypt(std::string& target) {
  m_crypt.LoadSettings();
  Run(target);
}

void CEncryptProcessor::Run(std::string& target) {
  m_wipeOriginal = m_forceWipe || CQMRegistry().GetWipeOriginal() != 0;
  m_crypt.Cipher().Restart();
  if (m_crypt.NameWithFolder())
    EncryptIntoArchive(target);
  else
    EncryptSeparately(target);
}

std::string CEncryptProcessor::OutputPathFor(const CFileInfo& info, const std::string& target) const {
  if (m_files.size() == 1) return target;
  const std::string folder = target.empty() ? qm::platform::FolderPart(info.m_fullPath) : target;
  return qmmisc::WithKindExtension(qm::platform::JoinPath(folder, info.m_fileName), qmmisc::kEncryptedFile, 0);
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
    if (!m_crypt.Overwrite() && qm::platform::PathExists(output) &&
        !qm::engine::ConfirmOverwrite(m_crypt, output, false)) {
      ++m_kept;
      continue;
    }
    if (output.size() > MAX_PATH && !qm::engine::ConfirmLongPath(m_crypt, output)) {
      ++m_kept;
      continue;
    }

    // A failure removes this output only; the files done before stay done.
    TempOutput out(output);
    if (!out.IsOpen()) ThrowQM(QM_OPEN_FAILED, output);
    m_crypt.SetCurrentFile(&info);
    ShowFile(info);
    qm::engine::WriteNamingRealOutput(out, qm::engine::PartialOutput::Removed,
                                      [&] { m_crypt.EncryptEntry(out.File()); });
    m_crypt.SetCurrentFile(nullptr);
    if (m_wipeOriginal) out.Flush();
    if (!out.Commit()) ThrowQM(QM_OPEN_FAILED, output);
    ++m_written;
    if (m_wipeOriginal && m_wipe) m_wipe(info.m_fullPath);
  }
}

void CEncryptProcessor::EncryptIntoArchive(std::string archivePath) {
  if (!m_crypt.Overwrite() && qm::platform::PathExists(archivePath) &&
      !qm::engine::ConfirmOverwrite(m_crypt, archivePath, false)) {
    ++m_kept;
    return;
  }
  // A failure anywhere removes the whole archive.
  TempOutput archive(archivePath);
  if (!archive.IsOpen()) ThrowQM(QM_CREATE_FAILED, archivePath);
  for (const auto& record : m_files) {
    CFileInfo& info = *record;
    m_crypt.SetCurrentFile(&info);
    if (archive.File().Seek(0, SeekFrom::End) < 0) ThrowQM(QM_WRITE_FAILED, archivePath);
    ShowFile(info);
    qm::engine::WriteNamingRealOutput(archive, qm::engine::PartialOutput::Removed,
                                      [&] { m_crypt.EncryptEntry(archive.File()); });
  }
  m_crypt.SetCurrentFile(nullptr);
  if (m_wipeOriginal) archive.Flush();
  if (!archive.Commit()) ThrowQM(QM_CREATE_FAILED, archivePath);
  ++m_written;
  // Sources are wiped only once the archive that holds them stands.
  if (!m_wipeOriginal || !m_wipe) return;
  for (const auto& record : m_files) m_wipe(record->m_fullPath);
}
