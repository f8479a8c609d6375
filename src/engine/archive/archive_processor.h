#pragma once
// The archive's processing object: the open archive file, its entries as a
// name-ordered list, and the operations that list, add, extract, remove,
// open and replace entries. One object per operation, built on the stack.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/archive/archive_journal.h"
#include "engine/files/crypt_processor.h"
#include "platform/api.h"
#include "platform/file.h"
#include "platform/file_processor.h"
#include "platform/private_file.h"

struct stat;
namespace qm::progress {
class Sink;
}
namespace qm::engine {
struct EntryHeader;
struct SalvageLoss;
}
class CException;

class QM_API CArchiveProcessor : public CFileProcessor {
 public:
  // Removes one source for good once its entry stands.
  using WipeHook = std::function<void(const std::string& path)>;

  explicit CArchiveProcessor(HWND owner = nullptr);
  ~CArchiveProcessor() override;

  CCryptProcessor& Crypt() { return m_crypt; }
  // Sources of the last adding that were kept out because their entry name
  // clashed, without regard to case, with another of the same run or with a
  // differently written one in the archive. They are never wiped.
  const std::vector<std::string>& LeftOut() const { return m_leftOut; }
  // Sources of the last adding that were to replace an archived file whose
  // removal failed, each with that failure's message. The archived file
  // stays, the source is neither added nor wiped, and the adding goes on.
  const std::vector<std::pair<std::string, std::string>>& NotReplaced() const { return m_notReplaced; }
  // The permission bits every source added by this processor allows (their
  // intersection), for an archive written elsewhere to carry.
  unsigned SourceBits() const { return m_sourceBits; }
  void SetProgress(qm::progress::Sink* progress);
  void SetWipeOriginal(bool wipe) { m_wipeOriginal = wipe; }
  void SetWipeHook(WipeHook hook) { m_wipe = std::move(hook); }
  // Opens the archive without sharing and checks the key against its first
  // entry: code 7 when it is missing and `newCode` is 0, 51 or 55 for a
  // wrong password or key, 6 when the file ends before byte 6 (an empty file
  // too). A missing archive is created when `newCode` names its
  // algorithm/mode; `createNew` starts an empty archive in any case. An
  // archive that cannot be opened or created is code 3 with its path. An
  // interrupted change of this archive is finished or undone first.
  void OpenArchive(const std::string& path, const void* material, uint8_t kind, uint8_t newCode,
                   bool createNew);
  // Opens the archive for reading only (no journal is applied, nothing is
  // written) and checks the key against its first entry as OpenArchive does.
  void OpenForReading(const std::string& path, const void* material, uint8_t kind);
  bool IsOpen() const { return m_archive.IsOpen(); }
  void CloseArchive() {
    m_walked.reset();
    m_archive.Close();
  }
  // Walks and verifies every entry (code 54 at the first damaged one) and
  // rebuilds the list; a later entry of a name replaces an earlier one. Names
  // that differ only in case (written where names keep their case) stay
  // apart, so every entry can be listed and extracted.
  void LoadArchiveList();
  // LoadArchiveList over the intact entries only: each damaged stretch goes
  // to `losses` and the walk goes on with the next intact entry behind it.
  void LoadIntactList(std::vector<qm::engine::SalvageLoss>& losses);
  // Extracts a listed entry as ExtractByName does, but a failure leaves the
  // archive open, so the entries after it can still be read.
  bool ExtractListed(const CFileInfo& entry, const std::string& destination);
  // Calls `extract` with every listed entry, in list order, each shown with
  // its progress as ExtractAll shows it.
  void ExtractEach(const std::function<void(const CFileInfo&)>& extract);
  // Where the listed entry ends, its checksum included.
  uint64_t EntryEnd(const CFileInfo& entry);
  // The entry of exactly that name, else the one entry whose name differs
  // only in case; null when there is none. Several such entries and no exact
  // one: code 0 with a message that names them.
  const CFileInfo* Find(const std::string& name) const;
  // The message refusing the first of `names` that matches several entries
  // only without regard to case; empty when every name is clear.
  std::string Ambiguity(const std::vector<std::string>& names) const;
  // The listed name `name` stands for: the exact one, else the first that
  // differs only in case; empty for none. A look-up in the index, so a run
  // may ask it for every entry.
  std::string ListedName(const std::string& name) const { return Clash(name); }
  // The entries' names in list order.
  std::vector<std::string> Names() const;
  // Calls `visit` with each entry in list order, without copying the list.
  void VisitListed(const std::function<void(const CFileInfo&)>& visit) const;
  // Removes the named entry from the file; the list is stale afterwards.
  // Code 57 when the archive is left empty.
  void DeleteEntry(const std::string& name);
  // False when the entry's file was not written (an existing file kept).
  bool ExtractByName(const std::string& name, const std::string& destination);
  // Checks the named entry as extracting it would, writing nothing.
  void CheckByName(const std::string& name);
  // Appends `source` as the entry `name`, to replace the entry of that name:
  // until the old entry's removal starts, a power failure may undo it.
  void AddFileAs(const std::string& source, const std::string& name);

  // The steps the archive operations are made of. Each passes its failures
  // on; what was done before a failure stands.

  // Opens the archive with the key and reads its list; extractions follow
  // the "overwrite" setting.
  void OpenAndLoad(const std::string& archive, const void* material, uint8_t kind);
  // The first of `names` that the archive holds no entry of; null when it holds them all.
  const std::string* FirstUnlisted(const std::vector<std::string>& names) const;
  // Extracts the named entries in order; the first failure ends the run.
  void ExtractNames(const std::vector<std::string>& names, const std::string& destination);
  // The same for every entry, in list order.
  void ExtractAll(const std::string& destination);
  // Checks each named entry with its progress shown; `check` runs the check
  // of one name (CheckByName) and decides what a failure means.
  void CheckNames(const std::vector<std::string>& names, const std::function<void(const std::string&)>& check);
  // Removes the named entries, each after extracting it into `*destination`
  // when that is given (an entry whose file was not written stays). A
  // removal that empties the archive deletes the file and raises code 57.
  void RemoveNames(const std::vector<std::string>& names, const std::string* destination);
  // Opens (creating with `code` when missing) for adding and reads the
  // list; true when the archive existed before.
  bool OpenForAdding(const std::string& archive, const void* material, uint8_t kind, uint8_t code);
  // Adds every listed path; an archive this call created and left empty is
  // deleted, also after a failure.
  void AddAll(const std::vector<std::string>& files, const std::string& baseFolder, bool existed);
  // Removes the entry a replacement stands in for, at its old offset.
  void RemoveReplaced(uint64_t offset);
  // The entries of a public-key archive: `path` already holds the header,
  // which stays; the files are appended behind it as in a new archive,
  // key-based, with the key block of `code`'s algorithm as raw material.
  // A failure in opening raises; one in adding ends the adding and is
  // returned (the caller owns it), with the archive closed.
  CException* AddBehindHeader(const std::string& path, const std::vector<std::string>& files,
                              const uint8_t* keyBlock, uint8_t code);
  // Decrypts the entry `name` to `tempPath` and hands it to the desktop.
  // False when the copy could not be written or no program took it; the
  // user was told why.
  bool OpenEntry(const std::string& archive, const std::string& name, const std::string& tempPath,
                 const void* material, uint8_t kind);
  // Calls `onEntry` with each entry's header and offset, in file order,
  // duplicates included.
  using EntryVisitor = std::function<void(const qm::engine::EntryHeader& header, uint32_t offset)>;
  void WalkContent(const std::string& archive, const void* material, uint8_t kind, const EntryVisitor& onEntry);

 protected:
  CFileInfo* InsertFile(const char* path, const char* relativeFolder) override;

 private:
  // Checks the key against the open archive's first entry: 51 or 55 when it
  // does not fit.
  void CheckArchiveKey(const void* material, uint8_t kind);
  // Adds the entry walked at `offset` to the list.
  void ListEntry(const qm::engine::EntryHeader& header, uint64_t offset, uint32_t headerLength);
  // The code (0 taken as 1) and a fresh-salted key of an archive that is
  // yet to be written.
  void SetNewArchiveKey(const void* material, uint8_t kind, uint8_t newCode);
  // Case-insensitive first, so names that differ only in case sit together;
  // then byte order, so they stay apart.
  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  // The listed names that equal `name` without regard to case.
  std::vector<std::string> Matches(const std::string& name) const;
  // The listed name an added file named `name` clashes with: the exact one,
  // else one that differs only in case; empty for none.
  std::string Clash(const std::string& name) const;
  // Removes the entry at `oldOffset` that the one appended at `added` for
  // `source` replaces. When the removal fails, the archive is put right, the
  // new entry cut off again and the failure noted: false, the file stays out.
  // A cancel, or a failure that leaves no archive to go on with, passes on.
  bool RemoveReplacedEntry(uint64_t oldOffset, uint64_t added, const std::string& source);
  // Wipes the sources whose entries stand, once the run's appends are durable.
  void WipeAdded();

  // Appends `record` as a new entry at the end. Appends are undone together
  // by a crash until CommitAppends; a failure cuts off only its own entry.
  void AppendCurrent(CFileInfo& record);
  // `beforeRemoval`: a removal follows at once and makes the commit's last
  // step durable with its own.
  void CommitAppends(bool beforeRemoval = false);
  // Removes the entry at `offset` by its own length.
  void RemoveAt(uint64_t offset);
  // Whether the file at `path` is to replace the archived `existing`.
  bool ShouldReplace(const CFileInfo& existing, const CFileInfo& incoming) const;
  void ShowFile(const std::string& text);
  // Closes and deletes an archive that a removal emptied.
  void DropEmptyArchive();
  void DropIfEmptyNew(bool existed);
  // Adds every listed path (folders walked as the settings say) and commits.
  void AddListed(const std::vector<std::string>& files, const std::string& baseFolder);
  uint32_t PackedTotal(const std::vector<std::string>& names) const;

  CCryptProcessor m_crypt;
  qm::platform::File m_archive;
  // Declared after the archive, so it goes first.
  std::unique_ptr<qm::engine::AppendGuard> m_appends;
  std::string m_path;
  std::map<std::string, size_t, NameLess> m_index;  // name -> position in m_files
  // The entry Find found last (end() for none); insertions keep it valid.
  mutable std::map<std::string, size_t, NameLess>::const_iterator m_lastFound = m_index.end();
  qm::progress::Sink* m_progress = nullptr;
  bool m_wipeOriginal = false;
  WipeHook m_wipe;
  // Of the current adding: each entry name written with its source, wiped
  // only at the end, since a later file of a clashing name may displace it.
  std::vector<std::pair<std::string, std::string>> m_added;
  std::vector<std::string> m_leftOut;
  std::vector<std::pair<std::string, std::string>> m_notReplaced;
  unsigned m_sourceBits = 0777;
  // An archive this processor made is open to no one that any of its
  // sources was closed to; an existing one keeps the mode its owner gave it.
  bool m_narrowToSources = false;
  // Set when the last walk verified every entry of the archive as it is
  // open now (with its permission bits, which extracted files carry):
  // extracting and checking then trust each entry's checksum instead of
  // summing it again. Any change to the file drops it.
  std::optional<unsigned> m_walked;
  // The archive's identity, size and times when it was walked.
  struct Stamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified = 0, changed = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const struct stat& status);
  // Empties the list before a walk fills it again.
  void ClearList();
  // Records that every listed entry's checksum held in the walk just made,
  // and what the archive looked like then.
  void NoteWalked();
  Stamp m_walkStamp;
  // Set while a run of extractions or checks goes through the entries, once
  // the archive was seen unchanged since its walk.
  bool m_trustWalk = false;
  // Runs `work` over the listed entries, trusting the walk's checksums
  // when the archive is still as walked.
  void OverWalkedEntries(const std::function<void()>& work);
  // Outputs made by this processor's run read the umask once.
  qm::platform::NewFileModeRun m_modeRun;
};
