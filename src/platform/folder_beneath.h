#pragma once
// Folders below a destination, reached without following links: a name
// from an archive must not be able to lead out of the destination through a
// link that already stands inside it.
#include <string>
#include <vector>

namespace qm::platform {

// An open folder, closed with its owner.
class FolderFd {
 public:
  explicit FolderFd(int fd = -1) : m_fd(fd) {}
  ~FolderFd() { Reset(-1); }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  void Reset(int fd);
  int Get() const { return m_fd; }
  // Gives up the folder without closing it.
  void Release() { m_fd = -1; }

 private:
  int m_fd;
};

enum class BeneathResult {
  Ok,        // every folder stands (now) and is a real folder
  Link,      // a component is a symbolic link: nothing more was created
  Failed,    // a folder could not be opened or made; LastError() says why
};

// Walks `components` one at a time below `base` (which is created when
// missing and may itself be a link, as the user chose it), creating the
// missing ones. Never follows a link below `base`.
BeneathResult MakeFoldersBeneath(const std::string& base, const std::vector<std::string>& components);
// The same, and on Ok hands over the last folder, open: a file made inside
// it through that handle lands in the folder that was walked, even when a
// component is swapped for a link afterwards.
BeneathResult MakeFoldersBeneath(const std::string& base, const std::vector<std::string>& components,
                                 FolderFd& last);

// The last folder walked, kept open for the walks after it: an archive
// lists its entries by name, so the entries of one folder come one after
// another, and each would walk and open the same components again. A folder
// reached this way is still the one walked without following links, as a
// handle from a fresh walk would be.
class BeneathWalks {
 public:
  // MakeFoldersBeneath, lending the last folder instead of handing it over:
  // `*folder` stays this object's, open until its next walk or its end.
  BeneathResult WalkKept(const std::string& base, const std::vector<std::string>& components, int* folder);

 private:
  std::string m_base;
  std::vector<std::string> m_components;
  FolderFd m_folder;
};

}  // namespace qm::platform
