#include "platform/temp_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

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

}  // namespace

TempOutput::TempOutput(const std::string& finalPath) : m_finalPath(finalPath) {
  const std::string folder = FolderPart(finalPath);
  for (int attempt = 0; attempt < kNameAttempts && !m_file.IsOpen(); ++attempt) {
    m_tempPath = TempName(folder);
    m_file = File::Open(m_tempPath, Access::ReadWrite, Share::None,
                                  Disposition::CreateNew);
    if (!m_file.IsOpen() && LastError() != EEXIST) break;
  }
}

TempOutput::~TempOutput() {
  if (m_committed) return;
  m_file.Close();
  ::unlink(m_tempPath.c_str());
}

bool TempOutput::Commit() {
  m_file.Close();
  m_committed = std::rename(m_tempPath.c_str(), m_finalPath.c_str()) == 0;
  return m_committed;
}

bool TempOutput::CommitNew() {
  m_file.Close();
  if (::renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, m_finalPath.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without the flag still refuse to link over a name.
    if (errno != EINVAL || ::link(m_tempPath.c_str(), m_finalPath.c_str()) != 0) return false;
    ::unlink(m_tempPath.c_str());
  }
  m_committed = true;
  return true;
}

void TempOutput::Keep() noexcept {
  m_file.Close();
  m_committed = std::rename(m_tempPath.c_str(), m_finalPath.c_str()) == 0;
}

}  // namespace qm::platform
