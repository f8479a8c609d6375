#pragma once
// Crash protection for the two ways an archive changes in place. A journal
// file beside the archive ("<archive>-journal") is complete before the
// archive is touched and removed once the change stands; the next open of
// the archive finishes or undoes whatever a killed process left behind, so
// the archive always holds either the old or the new set of entries, also
// after a power failure: a journal, a record of progress or a new file
// reaches the disk before the bytes it protects are overwritten, and a
// finished change is durable before the call returns. A removal near the
// front rewrites the archive beside itself instead. Every write, cut, sync
// and name change goes through platform::Disk(). The archive's own bytes
// keep their format.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/api.h"

namespace qm::platform {
class File;
}
namespace qm::progress {
class Sink;
}

namespace qm::engine {

QM_API std::string JournalPathFor(const std::string& archivePath);

// Removes the bytes [start, next) of the archive by moving everything from
// `next` to the end down to `start` and cutting the file; only the bytes
// that the move overwrites before they are copied go to the journal first,
// or, for a wider range, the move records its progress (two syncs) each
// time it has moved on by the range's length. When fewer bytes precede
// `start` than would go to the journal, or than the syncs of the records
// would cost, the archive is instead rewritten without the range beside
// itself and renamed into place, with the archive's owner, group and mode,
// and `archive` is reopened on the new file; where the new file cannot be
// written (a full disk) or cannot take the owner and group, it moves in
// place after all. An archive with other hard links always moves in place,
// so every name keeps the one file. Throws code 1 when the archive or the
// journal cannot be written.
//
// `progress` (may be null) is pumped between pieces of every copy, and a
// cancel ends the call with code 56. Before the move starts the archive is
// left as it was; once it has started, the journal stays and the next open
// (RecoverArchive) completes the removal.
void RemoveRange(platform::File& archive, uint64_t start, uint64_t next, progress::Sink* progress = nullptr);

// Finishes an interrupted removal or undoes an interrupted append; does
// nothing without a journal. Throws code 1 when the archive cannot be put
// right, leaving the journal for the next try; a cancel of `progress` (code
// 56) also leaves it.
void RecoverArchive(platform::File& archive, progress::Sink* progress = nullptr);

// An append in progress: until Commit, a killed process leaves a journal
// that cuts the archive back to its size at construction, and the
// destructor does that cut itself.
class AppendGuard {
 public:
  explicit AppendGuard(platform::File& archive);
  ~AppendGuard();
  AppendGuard(const AppendGuard&) = delete;
  AppendGuard& operator=(const AppendGuard&) = delete;

  // Makes the appended bytes durable and drops the journal. `waitForName`
  // false leaves the journal's removal to reach the disk with the next
  // change of the folder: for a replacement, whose removal of the old entry
  // follows at once and syncs the folder before it touches the archive.
  // Until then a power failure may still undo the append.
  void Commit(bool waitForName = true);

 private:
  platform::File& m_archive;
  uint64_t m_oldSize = 0;
  bool m_done = false;
};

// Test seam: called after every durable step of a removal or an append, so
// a test can stop the process at each of them. Null by default.
QM_API void SetJournalStepHook(std::function<void()> hook);

}  // namespace qm::engine
