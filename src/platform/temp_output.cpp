#include "platform/temp_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/paths.h"
#include "platform/system_error.h"

namespace qm::platform {

namespace {

constexpr int kNameAttempts = 100;

// Short and independent of the real name, so a name near the file system's
// limit still gets a temporary sibling.
std::string TempName(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  const std::string name = ".qm-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
  return folder.empty() ? name : JoinPath(folder, name);
}

// The process's umask without changing it, as umask() would for a moment
// under the other threads' feet.
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
  return 022;
}

// The temporary file holds its content where only the owner can read it;
// once it becomes the output it gets the mode a new file of that name would.
void OpenToOthers(File& file) {
  if (file.IsOpen()) ::fchmod(file.Fd(), 0666 & ~ProcessUmask());
}

}  // namespace

TempOutput::TempOutput(const std::string& finalPath) : m_finalPath(finalPath) {
  const std::string folder = FolderPart(finalPath);
  for (int attempt = 0; attempt < kNameAttempts && !m_file.IsOpen(); ++attempt) {
    m_tempPath = TempName(folder);
    m_file = File::Open(m_tempPath, Access::ReadWrite, Share::None,
                                  Disposition::CreateNew, FILE_ATTRIBUTE_NORMAL, true);
    if (!m_file.IsOpen() && LastError() != EEXIST) break;
  }
}

TempOutput::~TempOutput() {
  if (m_committed) return;
  m_file.Close();
  ::unlink(m_tempPath.c_str());
}

bool TempOutput::Commit() {
  OpenToOthers(m_file);
  m_file.Close();
  m_committed = std::rename(m_tempPath.c_str(), m_finalPath.c_str()) == 0;
  return m_committed;
}

bool TempOutput::CommitNew() {
  OpenToOthers(m_file);
  m_file.Close();
  if (::renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, m_finalPath.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without the flag still refuse to link over a name.
    if (errno != EINVAL || ::link(m_tempPath.c_str(), m_finalPath.c_str()) != 0) return false;
    ::unlink(m_tempPath.c_str());
  }
  m_committed = true;
  return true;
}

bool TempOutput::Keep() noexcept {
  try {
    if (CommitNew()) return true;
  } catch (...) {
  }
  ::unlink(m_tempPath.c_str());
  m_committed = true;
  return false;
}

}  // namespace qm::platform
