#include "platform/temp_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/system_error.h"

namespace qm::platform {

namespace {

constexpr int kNameAttempts = 100;

// Short and independent of the real name, so a name near the file system's
// limit still gets a temporary sibling; unpredictable, so nobody can plant
// a file or a link under it beforehand.
std::string TempName() { return ".qm-" + UnpredictableSuffix() + ".part"; }

// The temporaries still open, for a forced end: a slot is free (0), being
// filled (1) or names a temporary (2); the handler reads only full slots.
constexpr int kPendingSlots = 64;
struct PendingSlot {
  std::atomic<int> state{0};
  int folder = AT_FDCWD;
  char name[PATH_MAX] = {};
};
PendingSlot g_pending[kPendingSlots];
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : JoinPath(folder, name);
}

}  // namespace

TempOutput::TempOutput(const std::string& finalPath)
    : m_folder(AT_FDCWD), m_finalName(finalPath), m_finalPath(finalPath) {
  Create(FolderPart(finalPath));
}

TempOutput::TempOutput(int folder, const std::string& folderPath, const std::string& name)
    : m_folder(::fcntl(folder, F_DUPFD_CLOEXEC, 0)), m_finalName(name), m_finalPath(InFolder(folderPath, name)) {
  // Without its own handle it cannot be made where the folder was walked:
  // not open.
  if (m_folder < 0) {
    SaveErrno();
    m_folder = AT_FDCWD;
    return;
  }
  Create(folderPath);
}

TempOutput::TempOutput(BorrowFolder, int folder, const std::string& folderPath, const std::string& name)
    : m_folder(folder < 0 ? AT_FDCWD : folder),
      m_ownFolder(false),
      m_finalName(name),
      m_finalPath(InFolder(folderPath, name)) {
  if (folder < 0) {
    SetLastError(EBADF);
    return;
  }
  Create(folderPath);
}

void TempOutput::Create(const std::string& folderPath) {
  const bool inHandle = m_folder != AT_FDCWD;
  for (int attempt = 0; attempt < kNameAttempts && !m_file.IsOpen(); ++attempt) {
    const std::string name = TempName();
    m_tempPath = InFolder(folderPath, name);
    m_tempName = inHandle ? name : m_tempPath;
    // Private until it becomes the output: it may hold plain text.
    m_file = File::OpenAt(m_folder, m_tempName, m_tempPath, Access::ReadWrite, Share::None, Disposition::CreateNew,
                          FILE_ATTRIBUTE_NORMAL, true);
    if (!m_file.IsOpen() && LastError() != EEXIST) break;
  }
  if (m_file.IsOpen()) Track();
}

void TempOutput::Track() {
  if (m_tempName.size() >= PATH_MAX) return;
  for (int i = 0; i < kPendingSlots; ++i) {
    int expected = 0;
    if (!g_pending[i].state.compare_exchange_strong(expected, 1)) continue;
    g_pending[i].folder = m_folder;
    std::memcpy(g_pending[i].name, m_tempName.c_str(), m_tempName.size() + 1);
    g_pending[i].state.store(2);
    m_slot = i;
    return;
  }
}

void TempOutput::Untrack() {
  if (m_slot < 0) return;
  g_pending[m_slot].state.store(0);
  m_slot = -1;
}

void RemovePendingTemporaries() noexcept {
  for (PendingSlot& slot : g_pending)
    if (slot.state.load() == 2) ::unlinkat(slot.folder, slot.name, 0);
}

TempOutput::~TempOutput() {
  if (!m_committed) {
    m_file.Close();
    if (!m_tempName.empty()) ::unlinkat(m_folder, m_tempName.c_str(), 0);
  }
  // Before the folder's handle goes, which the slot names.
  Untrack();
  if (m_folder != AT_FDCWD && m_ownFolder) ::close(m_folder);
}

void TempOutput::OpenToOthers() {
  if (m_private) return;
  if (m_file.IsOpen()) {
    ::fchmod(m_file.Fd(), NewFileMode() & m_allowed);
    return;
  }
  // A writer that opened it by name has closed it; never through a link.
  const int fd = ::openat(m_folder, m_tempName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, NewFileMode() & m_allowed);
  ::close(fd);
}

bool TempOutput::Commit() {
  OpenToOthers();
  m_file.Close();
  // A link standing under the real name is replaced, never followed.
  m_committed = ::renameat(m_folder, m_tempName.c_str(), m_folder, m_finalName.c_str()) == 0;
  if (m_committed)
    Untrack();
  else
    SaveErrno();  // why the name could not be taken (a folder stands there, say) is the failure's cause
  return m_committed;
}

bool TempOutput::CommitNew() {
  OpenToOthers();
  m_file.Close();
  if (::renameat2(m_folder, m_tempName.c_str(), m_folder, m_finalName.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without the flag still refuse to link over a name.
    if (errno != EINVAL || ::linkat(m_folder, m_tempName.c_str(), m_folder, m_finalName.c_str(), 0) != 0) {
      SaveErrno();
      return false;
    }
    ::unlinkat(m_folder, m_tempName.c_str(), 0);
  }
  m_committed = true;
  Untrack();
  return true;
}

bool TempOutput::Keep() noexcept {
  try {
    if (CommitNew()) return true;
  } catch (...) {
  }
  ::unlinkat(m_folder, m_tempName.c_str(), 0);
  m_committed = true;
  Untrack();
  return false;
}

}  // namespace qm::platform
