// Opening one entry with the desktop's program for its type: the entry is
// decrypted to the caller's temporary path (readable by its owner only) and
// handed to xdg-open, started without a shell.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "engine/archive/archive_processor.h"
#include "engine/format/archive_scan.h"
#include "engine/format/entry_chunk_reader.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/qmmisc.h"
#include "platform/temp_output.h"
#include "platform/ui_port.h"

extern char** environ;

using qm::platform::File;
using qm::platform::SeekFrom;
using qm::platform::TempOutput;
using namespace qm::engine;

namespace {

constexpr char kOpener[] = "xdg-open";
constexpr char kCannotCreate[] = "Cannot open the file:\n%s\nProbably, file is opened by other program.";
constexpr char kNoProgram[] = "No program is associated with the file\n%s";
constexpr char kFileNotFound[] = "File not found.";
// xdg-open's exit statuses.
constexpr int kOpenerFileMissing = 2;
constexpr int kOpenerToolMissing = 3;
constexpr int kOpenerActionFailed = 4;

std::string WithPath(const char* text, const std::string& path) {
  std::string message = text;
  return message.replace(message.find("%s"), 2, path);
}

void ShowError(const std::string& text, unsigned icon) {
  qm::platform::Ui().MessageBox(nullptr, text, qmmisc::szAppName, icon);
}

// The opener's exit status, or -1 when it could not be started.
int RunOpener(const std::string& path) {
  std::string program = kOpener;
  std::string argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, kOpener, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OpenWithDesktop(const std::string& path) {
  const int status = RunOpener(path);
  if (status == 0) return true;
  if (status == kOpenerFileMissing)
    ShowError(kFileNotFound, MB_ICONERROR);
  else if (status < 0 || status == kOpenerToolMissing || status == kOpenerActionFailed)
    ShowError(WithPath(kNoProgram, path), MB_ICONINFORMATION);
  return false;
}

}  // namespace

bool CArchiveProcessor::OpenEntry(const std::string& archive, const std::string& name,
                                  const std::string& tempPath, const void* material, uint8_t kind) {
  OpenArchive(archive, material, kind, 0, false);
  LoadArchiveList();
  const CFileInfo* entry = Find(name);
  if (!entry) ThrowQM(QM_MESSAGE, "OPEN:", "Cannot find file in archive");
  const int64_t offset = entry->m_entryOffset;
  m_crypt.Cipher().Restart();
  EntryHeader header;
  const uint32_t headerLength =
      ArchiveScan(m_archive, uint64_t(m_archive.Size()), m_progress).ReadEntry(m_crypt.Cipher(), uint64_t(offset), header);
  m_crypt.SetFlags(header.flags);
  if (m_archive.Seek(offset + headerLength, SeekFrom::Begin) != offset + headerLength)
    ThrowQM(QM_READ_FAILED, m_path);

  // Written new under an unpredictable name beside the path and renamed onto
  // it, so nothing planted under the path is written through; the plain text
  // stays the owner's alone.
  TempOutput target(tempPath);
  target.KeepPrivate();
  if (!target.IsOpen()) {
    ShowError(WithPath(kCannotCreate, tempPath), MB_ICONERROR);
    return false;
  }
  File& out = target.File();
  {
    m_crypt.Cipher().Restart();
    const uint64_t written =
        ReadChunks(m_archive, out, m_crypt.Cipher(), m_crypt.Compress(), nullptr, header.totalLength - headerLength);
    if (written < header.sourceSize) ThrowQM(QM_BAD_CHECKSUM);
    if (out.Seek(header.sourceSize, SeekFrom::Begin) != int64_t(header.sourceSize) || !out.Truncate())
      ThrowQM(QM_WRITE_FAILED, tempPath);
    out.SetTimes(nullptr, &header.lastWrite);
  }
  // A failure above drops the temporary: no partial plain text stays behind.
  if (!target.Commit()) ThrowQM(QM_WRITE_FAILED, tempPath);
  return OpenWithDesktop(tempPath);
}
