#pragma once
// An output file that appears under its real name only once it is complete:
// it is written under a temporary name in the same folder and renamed into
// place at the end, so a failure, a cancel or a killed process never leaves
// a half-written file under the real name.
#include <string>

#include "platform/api.h"
#include "platform/file.h"

namespace qm::platform {

class TempOutput {
 public:
  // Creates the temporary file beside `finalPath` for reading and writing,
  // shared with nobody and readable by its owner only until it becomes the
  // output; IsOpen() tells whether that worked.
  explicit TempOutput(const std::string& finalPath);
  // The same for `name` inside the open folder `folder` (whose path is
  // `folderPath`, for messages): the temporary file is made, renamed and
  // removed through that handle, so nothing goes where the folder's path
  // may lead by then.
  TempOutput(int folder, const std::string& folderPath, const std::string& name);
  // The same through `folder` itself, which stays the caller's and must
  // stay open as long as this object: a run that keeps the folder open for
  // many outputs need not copy its handle for each.
  struct BorrowFolder {};
  TempOutput(BorrowFolder, int folder, const std::string& folderPath, const std::string& name);
  // Removes the temporary file unless it was committed.
  ~TempOutput();
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  qm::platform::File& File() { return m_file; }
  const std::string& FinalPath() const { return m_finalPath; }
  // For a writer that must open the file by name; close File() first.
  const std::string& TempPath() const { return m_tempPath; }
  bool IsOpen() const { return m_file.IsOpen(); }
  // Closes the file and renames it over the real name (replacing a file of
  // that name); false when it cannot.
  [[nodiscard]] bool Commit();
  // The same, except that a file that appeared under the real name in the
  // meantime is never replaced: false instead.
  [[nodiscard]] bool CommitNew();
  // Puts whatever was written under the real name, for the failures after
  // which a partial output is meant to stay, but only when no file has that
  // name: a partial output never replaces one. Otherwise the temporary file
  // is removed. True when it was kept; never throws.
  bool Keep() noexcept;
  // Makes the written bytes durable before anything irreversible (a wipe of
  // the source) relies on them.
  bool Flush() { return m_file.Flush(); }
  // The output stays readable by its owner only once it is in place (the
  // temporary always is until then).
  void KeepPrivate() { m_private = true; }
  // The output gets no permission bit that `allowed` lacks: the bits of the
  // file it was made from, since the formats carry no mode of their own.
  // Called again, it narrows further.
  void LimitMode(unsigned allowed) { m_allowed &= allowed; }

 private:
  // AT_FDCWD with full paths as names, or a handle on the folder (its own
  // unless borrowed).
  int m_folder;
  bool m_ownFolder = true;
  std::string m_finalName;
  std::string m_tempName;
  std::string m_finalPath;
  std::string m_tempPath;
  qm::platform::File m_file;
  bool m_committed = false;
  bool m_private = false;
  unsigned m_allowed = 0777;
  int m_slot = -1;  // in the table RemovePendingTemporaries reads

  void Track();
  void Untrack();

  void Create(const std::string& folderPath);
  // Gives the file the mode a new file of this process gets, less what
  // LimitMode took away.
  void OpenToOthers();
};

// For a process that must end at once (a second interrupt while a run
// winds down): removes the temporary files of every TempOutput not yet
// committed or destroyed. Uses only calls that are safe in a signal handler.
QM_API void RemovePendingTemporaries() noexcept;

}  // namespace qm::platform
