#include "platform/temp_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/system_error.h"

namespace qm::platform {

namespace {

constexpr int kNameAttempts = 100;

// Short and independent of the real name, so a name near the file system's
// limit still gets a temporary sibling; unpredictable, so nobody can plant
// a file or a link under it beforehand.
std::string TempName(const std::string& folder) {
  const std::string name = ".qm-" + UnpredictableSuffix() + ".part";
  return folder.empty() ? name : JoinPath(folder, name);
}

}  // namespace

TempOutput::TempOutput(const std::string& finalPath) : m_finalPath(finalPath) {
  const std::string folder = FolderPart(finalPath);
  for (int attempt = 0; attempt < kNameAttempts && !m_file.IsOpen(); ++attempt) {
    m_tempPath = TempName(folder);
    // Private until it becomes the output: it may hold plain text.
    m_file = File::Open(m_tempPath, Access::ReadWrite, Share::None, Disposition::CreateNew, FILE_ATTRIBUTE_NORMAL,
                        true);
    if (!m_file.IsOpen() && LastError() != EEXIST) break;
  }
}

TempOutput::~TempOutput() {
  if (m_committed) return;
  m_file.Close();
  ::unlink(m_tempPath.c_str());
}

void TempOutput::OpenToOthers() {
  if (m_private) return;
  if (m_file.IsOpen()) {
    ::fchmod(m_file.Fd(), NewFileMode());
    return;
  }
  // A writer that opened it by name has closed it; never through a link.
  const int fd = ::open(m_tempPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, NewFileMode());
  ::close(fd);
}

bool TempOutput::Commit() {
  OpenToOthers();
  m_file.Close();
  m_committed = std::rename(m_tempPath.c_str(), m_finalPath.c_str()) == 0;
  return m_committed;
}

bool TempOutput::CommitNew() {
  OpenToOthers();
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
