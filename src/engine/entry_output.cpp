/*
 * Gives each output a temporary sibling file in the destination's folder, written in full and then
 * moved onto the final name. Commit replaces an existing file, CommitNew refuses to, and Keep
 * tries the rename without throwing. Until one of them succeeds, the destructor deletes the
 * temporary file.
 */
#include "engine/entry_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "frame/qm_exception.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace qm::engine {

namespace {

constexpr int kNameAttempts = 100;

// Short and independent of the real name, so a name near the file system's
// limit still gets a temporary sibling.
std::string TempName(const std::string& folder) {
  // The process id and a shared atomic counter keep names apart across processes and threads.
  static std::atomic<unsigned> counter{0};
  const std::string name = ".qm-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
  return folder.empty() ? name : platform::JoinPath(folder, name);
}

}  // namespace

TempOutput::TempOutput(const std::string& finalPath, int failCode)
    : m_finalPath(finalPath), m_failCode(failCode) {
  const std::string folder = platform::FolderPart(finalPath);
  // Only a name collision (EEXIST) earns another try, up to kNameAttempts; any other error ends
  // the loop and throws failCode.
  for (int attempt = 0; attempt < kNameAttempts && !m_file.IsOpen(); ++attempt) {
    m_tempPath = TempName(folder);
    m_file = platform::File::Open(m_tempPath, platform::Access::ReadWrite, platform::Share::None,
                                  platform::Disposition::CreateNew);
    if (!m_file.IsOpen() && platform::LastError() != EEXIST) break;
  }
  if (!m_file.IsOpen()) ThrowQM(failCode, finalPath);
}

TempOutput::~TempOutput() {
  if (m_committed) return;
  m_file.Close();
  ::unlink(m_tempPath.c_str());
}

void TempOutput::Commit() {
  m_file.Close();
  if (std::rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0) ThrowQM(m_failCode, m_finalPath);
  m_committed = true;
}

void TempOutput::CommitNew() {
  m_file.Close();
  // RENAME_NOREPLACE fails when m_finalPath exists, so an existing file is never overwritten.
  if (::renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, m_finalPath.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without the flag still refuse to link over a name.
    if (errno != EINVAL || ::link(m_tempPath.c_str(), m_finalPath.c_str()) != 0)
      ThrowQM(m_failCode, m_finalPath);
    ::unlink(m_tempPath.c_str());
  }
  m_committed = true;
}

void TempOutput::Keep() noexcept {
  m_file.Close();
  // On failure m_committed stays false, and the destructor removes the temporary file.
  m_committed = std::rename(m_tempPath.c_str(), m_finalPath.c_str()) == 0;
}

}  // namespace qm::engine
