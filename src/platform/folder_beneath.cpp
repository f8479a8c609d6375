/*
 * Creates and opens a chain of folders below a base, one name at a time, with openat and mkdirat,
 * and refuses to pass through a symbolic link below the base. Each step opens the next name
 * relative to the handle of the folder before it, so the chain cannot be redirected between steps.
 * That handle is held in a FolderFd, which closes it on reset or destruction. BeneathWalks keeps
 * the final handle of its last successful walk and reuses it while the base and components repeat.
 */
#include "platform/folder_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/system_error.h"

namespace qm::platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsLink(int folder, const std::string& name) {
  struct stat status;
  return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

void FolderFd::Reset(int fd) {
  // Closes the folder held before, so each step of a walk releases the parent it just left.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

BeneathResult MakeFoldersBeneath(const std::string& base, const std::vector<std::string>& components) {
  FolderFd last;
  return MakeFoldersBeneath(base, components, last);
}

BeneathResult MakeFoldersBeneath(const std::string& base, const std::vector<std::string>& components,
                                 FolderFd& last) {
  const std::string top = base.empty() ? std::string(".") : base;
  if (!FolderExists(top)) CreateFolders(top);
  // The base is opened without O_NOFOLLOW, so a base that is a link is followed. A failed
  // CreateFolders shows up here as this open's error.
  FolderFd folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) {
    SaveErrno();
    return BeneathResult::Failed;
  }
  for (const std::string& name : components) {
    int next = ::openat(folder.Get(), name.c_str(), kFolderFlags);
    // Made here, so it is a real folder unless someone swaps it in between;
    // the open without following catches that too.
    if (next < 0 && errno == ENOENT && (::mkdirat(folder.Get(), name.c_str(), 0777) == 0 || errno == EEXIST))
      next = ::openat(folder.Get(), name.c_str(), kFolderFlags);
    if (next < 0) {
      // errno is saved before IsLink, whose fstatat may overwrite it.
      const int error = errno;
      // O_NOFOLLOW reports a link as ELOOP, and O_DIRECTORY as ENOTDIR on
      // some systems; only a real link is refused as leading out.
      if ((error == ELOOP || error == ENOTDIR) && IsLink(folder.Get(), name)) return BeneathResult::Link;
      SetLastError(error);
      return BeneathResult::Failed;
    }
    folder.Reset(next);
  }
  // The handle goes to `last` before Release clears it; in the other order Get would return -1.
  // With no components, `last` is the base folder itself.
  last.Reset(folder.Get());
  folder.Release();
  return BeneathResult::Ok;
}

BeneathResult BeneathWalks::WalkKept(const std::string& base, const std::vector<std::string>& components,
                                     int* folder) {
  *folder = -1;
  // A changed base or component list, or a failed earlier walk, starts a fresh walk, and the old
  // handle is closed first. After a failure m_folder stays -1 and m_base is not updated, so the
  // next call walks again.
  if (m_folder.Get() < 0 || base != m_base || components != m_components) {
    m_folder.Reset(-1);
    FolderFd last;
    const BeneathResult result = MakeFoldersBeneath(base, components, last);
    if (result != BeneathResult::Ok || last.Get() < 0) return result;
    m_folder.Reset(last.Get());
    last.Release();
    m_base = base;
    m_components = components;
  }
  *folder = m_folder.Get();
  return BeneathResult::Ok;
}

}  // namespace qm::platform
