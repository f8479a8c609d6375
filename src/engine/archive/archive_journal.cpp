#include "engine/archive/archive_journal.h"

#include <cryptopp/sha.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/disk_io.h"
#include "platform/file.h"
#include "platform/notices.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/system_error.h"
#include "progress/sink.h"

namespace qm::engine {

namespace {

// The first journals named no archive; they are refused, not applied.
constexpr char kMagicUnbound[8] = {'Q', 'M', 'A', 'J', 'R', 'N', 'L', '1'};
constexpr char kMagic[8] = {'Q', 'M', 'A', 'J', 'R', 'N', 'L', '2'};
constexpr uint32_t kKindRemove = 1;
constexpr uint32_t kKindAppend = 2;
constexpr size_t kDataSumOffset = 48;
// The archive the journal was written for: device, inode, owner, and a
// hash of the last bytes it protects, which no step of the change moves
// away from the end of the archive.
constexpr size_t kDeviceOffset = 56;
constexpr size_t kInodeOffset = 64;
constexpr size_t kOwnerOffset = 72;
constexpr size_t kTailLengthOffset = 76;
constexpr size_t kTailHashOffset = 80;
constexpr size_t kTailHashSize = CryptoPP::SHA256::DIGESTSIZE;
constexpr size_t kSumOffset = kTailHashOffset + kTailHashSize;
constexpr size_t kHeaderSize = kSumOffset + 8;
// Enough of the archive's tail to tell it from another; hashing all of it
// would make every append read the whole archive.
constexpr uint64_t kTailWindow = 64 << 10;
constexpr char kRewriteInfix[] = "-qmrewrite-";
constexpr char kJournalPartInfix[] = "-journal.part-";
constexpr size_t kMoveChunk = 1 << 20;
// The kernel copies this much between two pumps of the progress sink.
constexpr uint64_t kKernelCopyPiece = 4 << 20;
// Two records of a move's progress follow the saved bytes; each write goes to
// the one not holding the latest, so a write cut short never loses both.
constexpr size_t kSlotSize = 16;
constexpr size_t kSlotsSize = 2 * kSlotSize;
// Below this gap a move in place would record its progress too often; it
// saves the bytes it overwrites instead, or rewrites the archive.
constexpr uint64_t kRecordedMoveGap = 64 << 10;
// Roughly what one sync costs, as bytes a copy moves in that time: a move
// in place syncs twice for every gap's length it moves on, a rewrite twice
// in all, so a small gap before a long rest is rewritten.
constexpr uint64_t kSyncCost = 256 << 10;

struct Journal {
  uint32_t kind = 0;
  uint64_t start = 0;
  uint64_t next = 0;
  uint64_t oldSize = 0;
  uint64_t saved = 0;
  uint32_t savedSum = 1;  // Adler-32 of the saved bytes
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t owner = 0;
  uint32_t tailLength = 0;
  uint8_t tailHash[kTailHashSize] = {};
};

std::function<void()>& StepHook() {
  static std::function<void()> hook;
  return hook;
}

void Step() {
  if (StepHook()) StepHook()();
}

void PutU64(uint8_t* out, uint64_t value) {
  PutU32(out, uint32_t(value));
  PutU32(out + 4, uint32_t(value >> 32));
}

uint64_t GetU64(const uint8_t* in) { return uint64_t(GetU32(in)) | uint64_t(GetU32(in + 4)) << 32; }

bool PreadAll(int fd, void* buffer, size_t size, uint64_t offset) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = 0;  // the file ended: no system error to report
    if (got <= 0) return false;
    bytes += got;
    size -= size_t(got);
    offset += uint64_t(got);
  }
  return true;
}

bool PwriteAll(int fd, const void* buffer, size_t size, uint64_t offset) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t put = platform::Disk().Pwrite(fd, bytes, size, off_t(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;
    if (put <= 0) return false;
    bytes += put;
    size -= size_t(put);
    offset += uint64_t(put);
  }
  return true;
}

// The failure carries the system's reason, which a report adds to the
// message: `error` is errno right after the call that failed, 0 where the
// system reported nothing (a size that does not add up), so a stale error
// never poses as the cause.
[[noreturn]] void Fail(const std::string& path, int error = errno) {
  platform::SetLastError(error);
  ThrowQM(QM_WRITE_FAILED, path);
}

// A new name, a rename or an unlink reaches the disk only with its folder.
void SyncFolderOf(const std::string& path) {
  if (platform::Disk().SyncFolder(platform::FolderToOpen(path)) != 0) Fail(path);
}

// The file's bytes reach the disk before anything that relies on them.
void SyncFile(int fd, const std::string& path) {
  if (platform::Disk().DataSync(fd) != 0) Fail(path);
}

void EncodeHeader(const Journal& journal, uint8_t* header) {
  std::memset(header, 0, kHeaderSize);
  std::memcpy(header, kMagic, sizeof kMagic);
  PutU32(header + 8, journal.kind);
  PutU64(header + 16, journal.start);
  PutU64(header + 24, journal.next);
  PutU64(header + 32, journal.oldSize);
  PutU64(header + 40, journal.saved);
  PutU32(header + kDataSumOffset, journal.savedSum);
  PutU64(header + kDeviceOffset, journal.device);
  PutU64(header + kInodeOffset, journal.inode);
  PutU32(header + kOwnerOffset, journal.owner);
  PutU32(header + kTailLengthOffset, journal.tailLength);
  std::memcpy(header + kTailHashOffset, journal.tailHash, kTailHashSize);
}

void DecodeHeader(const uint8_t* header, Journal& journal) {
  journal.kind = GetU32(header + 8);
  journal.start = GetU64(header + 16);
  journal.next = GetU64(header + 24);
  journal.oldSize = GetU64(header + 32);
  journal.saved = GetU64(header + 40);
  journal.savedSum = GetU32(header + kDataSumOffset);
  journal.device = GetU64(header + kDeviceOffset);
  journal.inode = GetU64(header + kInodeOffset);
  journal.owner = GetU32(header + kOwnerOffset);
  journal.tailLength = GetU32(header + kTailLengthOffset);
  std::memcpy(journal.tailHash, header + kTailHashOffset, kTailHashSize);
}

// The end of the bytes the journal protects, in the archive as it is now:
// an append never writes below the old size, a removal's move never
// writes to the last `next - start` bytes and at its end cuts them down to
// the new end.
uint64_t ProtectedEnd(const Journal& journal, uint64_t size) {
  if (journal.kind == kKindRemove && size != journal.oldSize) return size;
  return journal.oldSize;
}

bool HashTail(int fd, uint64_t end, uint32_t length, uint8_t* hash) {
  CryptoPP::SHA256 sha;
  std::vector<uint8_t> bytes(length);
  if (length > 0 && end < length) {
    errno = 0;
    return false;
  }
  if (length > 0 && !PreadAll(fd, bytes.data(), length, end - length)) return false;
  sha.CalculateDigest(hash, bytes.data(), bytes.size());
  return true;
}

// Ties `journal` to the archive it is written for.
void BindTo(platform::File& archive, Journal& journal) {
  struct stat status;
  if (::fstat(archive.Fd(), &status) != 0) Fail(archive.Path());
  journal.device = uint64_t(status.st_dev);
  journal.inode = uint64_t(status.st_ino);
  journal.owner = uint32_t(status.st_uid);
  uint64_t window = std::min(kTailWindow, journal.oldSize);
  if (journal.kind == kKindRemove) window = std::min({window, journal.next - journal.start, journal.oldSize - journal.next});
  journal.tailLength = uint32_t(window);
  if (!HashTail(archive.Fd(), journal.oldSize, journal.tailLength, journal.tailHash)) Fail(archive.Path());
}

// Reads `size` bytes of `fd` from `offset` in chunks, handing each to `use`
// with its distance from `offset`; false at the first failure. `progress` is
// pumped before each chunk, and a cancel throws code 56.
bool ForEachChunk(int fd, uint64_t offset, uint64_t size, progress::Sink* progress,
                  const std::function<bool(const uint8_t*, size_t, uint64_t)>& use) {
  std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(std::max<uint64_t>(size, 1), kMoveChunk)));
  for (uint64_t done = 0; done < size;) {
    progress::PumpAndCheck(progress);
    const size_t count = size_t(std::min<uint64_t>(size - done, buffer.size()));
    if (!PreadAll(fd, buffer.data(), count, offset + done) || !use(buffer.data(), count, done)) return false;
    done += count;
  }
  return true;
}

// Copies `size` bytes of `from` at `offset` to `to` at `at` and returns
// their Adler-32 in `sum`.
bool CopyAndSum(int from, uint64_t offset, int to, uint64_t at, uint64_t size, uint32_t* sum,
                progress::Sink* progress) {
  *sum = 1;
  return ForEachChunk(from, offset, size, progress, [&](const uint8_t* bytes, size_t count, uint64_t done) {
    *sum = libdeflate_adler32(*sum, bytes, count);
    return PwriteAll(to, bytes, count, at + done);
  });
}

// Whether the saved bytes that follow the header are the ones written.
bool SavedBytesIntact(int fd, const Journal& journal, progress::Sink* progress) {
  uint32_t sum = 1;
  return ForEachChunk(fd, kHeaderSize, journal.saved, progress,
                      [&](const uint8_t* bytes, size_t count, uint64_t) {
                        sum = libdeflate_adler32(sum, bytes, count);
                        return true;
                      }) &&
         sum == journal.savedSum;
}

// Copies `size` bytes of `from` at `offset` to `to` at `at`, in the kernel
// where it can, pumping `progress` between pieces.
bool CopyRange(int from, uint64_t offset, int to, uint64_t at, uint64_t size, progress::Sink* progress) {
  off_t in = off_t(offset), out = off_t(at);
  while (size > 0) {
    progress::PumpAndCheck(progress);
    const ssize_t copied = platform::Disk().CopyRange(from, &in, to, &out, size_t(std::min(size, kKernelCopyPiece)));
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) break;
    size -= uint64_t(copied);
  }
  // What the kernel would not copy goes through a buffer.
  return ForEachChunk(from, uint64_t(in), size, progress, [&](const uint8_t* bytes, size_t count, uint64_t done) {
    return PwriteAll(to, bytes, count, uint64_t(out) + done);
  });
}


[[noreturn]] void FailBesideForeign(const std::string& path) {
  ThrowQM(QM_MESSAGE, "The archive cannot be changed while the file\n" + path +
                          "\nstands beside it: it is not a journal of this archive and was left as it is.");
}

// A file being written before it takes the journal's name: nameless where
// the file system allows (O_TMPFILE), so a killed process leaves nothing,
// else under a new unpredictable name. `part` is empty for a nameless one.
int CreateJournalFile(const std::string& path, std::string& part) {
  part.clear();
  const int fd = ::open(platform::FolderToOpen(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  return platform::CreatePrivateFile(path + ".part-", part);
}

// Gives the written file the journal's name, never replacing a file that
// already has it.
bool PublishJournal(int fd, const std::string& part, const std::string& path) {
  platform::DiskIo& disk = platform::Disk();
  if (part.empty()) return disk.LinkOpen(fd, path) == 0;
  if (disk.Rename(part, path, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL || disk.Link(part, path) != 0) return false;
  disk.Unlink(part);
  return true;
}

// Writes the journal in full and makes it durable before it takes its name,
// and the name durable before the call returns, so a journal that exists,
// even after a power failure, is always complete and is there before the
// archive is touched. Returns it open for recording progress.
// The `saved` bytes of the archive at `journal.next` follow the header. A
// cancel while they are copied leaves no journal and the archive untouched.
int WriteJournal(platform::File& archive, Journal journal, progress::Sink* progress) {
  const std::string path = JournalPathFor(archive.Path());
  BindTo(archive, journal);
  std::string part;
  const int fd = CreateJournalFile(path, part);
  if (fd < 0) Fail(path);
  const auto drop = [&] {
    ::close(fd);
    if (!part.empty()) ::unlink(part.c_str());
  };
  bool ok = false;
  try {
    ok = CopyAndSum(archive.Fd(), journal.next, fd, kHeaderSize, journal.saved, &journal.savedSum, progress);
  } catch (...) {
    drop();
    throw;
  }
  uint8_t header[kHeaderSize];
  EncodeHeader(journal, header);
  PutU32(header + kSumOffset, uint32_t(adler32(1, header, kSumOffset)));
  const uint8_t slots[kSlotsSize] = {};
  ok = ok && PwriteAll(fd, header, kHeaderSize, 0) && PwriteAll(fd, slots, kSlotsSize, kHeaderSize + journal.saved) &&
       platform::Disk().DataSync(fd) == 0;
  if (!ok) {
    const int error = errno;
    drop();
    Fail(path, error);
  }
  if (!PublishJournal(fd, part, path)) {
    const int error = errno;
    drop();
    if (error == EEXIST) FailBesideForeign(path);
    Fail(path, error);
  }
  try {
    SyncFolderOf(path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  Step();
  return fd;
}

// Why the file under the journal's name is not this archive's journal;
// empty when it is. Reads its header into `journal`.
std::string ForeignReason(int fd, const struct stat& archiveStatus, Journal& journal) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return "it cannot be examined";
  if (!S_ISREG(status.st_mode)) return "it is not a regular file";
  if (status.st_nlink != 1) return "it has other names (hard links)";
  if (status.st_uid != archiveStatus.st_uid) return "it belongs to another user than the archive";
  uint8_t header[kHeaderSize];
  const bool whole = PreadAll(fd, header, kHeaderSize, 0);
  if (PreadAll(fd, header, sizeof kMagicUnbound, 0) && std::memcmp(header, kMagicUnbound, sizeof kMagicUnbound) == 0)
    return "it was written by an earlier version, whose journals do not name their archive";
  if (!whole || std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
      GetU32(header + kSumOffset) != uint32_t(adler32(1, header, kSumOffset)))
    return "it is not a journal";
  DecodeHeader(header, journal);
  const uint64_t size = uint64_t(archiveStatus.st_size);
  const bool sizeFits =
      journal.kind == kKindAppend
          ? size >= journal.oldSize
          : journal.kind == kKindRemove && journal.start < journal.next && journal.next <= journal.oldSize &&
                (size == journal.oldSize || size == journal.oldSize - (journal.next - journal.start));
  if (journal.device != uint64_t(archiveStatus.st_dev) || journal.inode != uint64_t(archiveStatus.st_ino) ||
      journal.owner != uint32_t(archiveStatus.st_uid) || !sizeFits || journal.tailLength > kTailWindow)
    return "it was written for another archive";
  return {};
}

enum class Found { None, Foreign, Own };

// Opens the journal beside the archive without following a link and tells
// whether it is this archive's own. A foreign one is reported and left as
// it is. An own one that is not whole (its disk failed it: a journal is
// durable before the archive is touched) is dropped, and the walk of the
// archive then finds any damage. Throws when an own journal cannot be
// opened for its work, and code 56 on a cancel, which leaves the journal
// for the next open.
Found ReadJournal(platform::File& archive, Journal& journal, int* fdOut, progress::Sink* progress) {
  const std::string path = JournalPathFor(archive.Path());
  const auto foreign = [&](const std::string& reason) {
    platform::Notices().Warning("the file " + path + " was not applied to the archive and was left as it is: " +
                                reason + ". The archive was not changed.");
    return Found::Foreign;
  };
  struct stat archiveStatus;
  if (::fstat(archive.Fd(), &archiveStatus) != 0) Fail(archive.Path());
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return Found::None;
    return foreign(errno == ELOOP ? "it is a symbolic link" : "it cannot be opened");
  }
  std::string reason = ForeignReason(fd, archiveStatus, journal);
  uint8_t hash[kTailHashSize];
  if (reason.empty() &&
      (!HashTail(archive.Fd(), ProtectedEnd(journal, uint64_t(archiveStatus.st_size)), journal.tailLength, hash) ||
       std::memcmp(hash, journal.tailHash, kTailHashSize) != 0))
    reason = "it was written for other contents of the archive";
  if (!reason.empty()) {
    ::close(fd);
    return foreign(reason);
  }
  struct stat status;
  bool ok = ::fstat(fd, &status) == 0;
  try {
    ok = ok && uint64_t(status.st_size) == kHeaderSize + journal.saved + kSlotsSize &&
         SavedBytesIntact(fd, journal, progress);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (!ok) {
    ::close(fd);
    platform::Disk().Unlink(path);
    return Found::None;
  }
  // The same file, now for writing its progress.
  *fdOut = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
  ::close(fd);
  if (*fdOut < 0) Fail(path);
  return Found::Own;
}

// Drops what a killed process left of a rewrite or of a journal being
// written: only files of this name pattern that the archive's owner made,
// never a link or a file with another name elsewhere.
void DropLeftovers(platform::File& archive) {
  struct stat archiveStatus;
  if (::fstat(archive.Fd(), &archiveStatus) != 0 || archiveStatus.st_uid != ::geteuid()) return;
  const std::string& path = archive.Path();
  const std::string name = platform::FileNamePart(path);
  const std::string prefixes[] = {name + kRewriteInfix, name + kJournalPartInfix};
  DIR* folder = ::opendir(platform::FolderToOpen(archive.Path()).c_str());
  if (!folder) return;
  const int folderFd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string entryName = entry->d_name;
    bool matches = false;
    for (const std::string& prefix : prefixes)
      matches = matches || (entryName.size() > prefix.size() && entryName.compare(0, prefix.size(), prefix) == 0);
    struct stat status;
    if (matches && ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == archiveStatus.st_uid && status.st_nlink == 1)
      ::unlinkat(folderFd, entry->d_name, 0);
  }
  ::closedir(folder);
}

// Only called once the archive's change is durable. The unlink is waited
// for only where a journal that came back would undo a change that stands
// (an append's); a removal's journal that comes back finds its work done.
void RemoveJournal(const std::string& archivePath, bool waitForName) {
  const std::string path = JournalPathFor(archivePath);
  platform::Disk().Unlink(path);
  if (waitForName) SyncFolderOf(path);
  Step();
}

// The moved bytes are durable before the cut: a cut that reached the disk
// without them would leave a journal that finds nothing left to move. The
// cut is durable before the journal goes.
void CutAt(platform::File& archive, uint64_t size, bool syncBefore) {
  if (syncBefore) SyncFile(archive.Fd(), archive.Path());
  if (platform::Disk().Truncate(archive.Fd(), off_t(size)) != 0) Fail(archive.Path());
  SyncFile(archive.Fd(), archive.Path());
  Step();
}

struct Progress {
  uint64_t done = 0;
  unsigned slot = 1;  // the record holding `done`
};

uint64_t SlotOffset(const Journal& journal, unsigned slot) { return kHeaderSize + journal.saved + slot * kSlotSize; }

// The furthest progress recorded; none (0) in a new journal.
Progress ReadProgress(int fd, const Journal& journal) {
  Progress latest;
  for (unsigned slot = 0; slot < 2; ++slot) {
    uint8_t bytes[kSlotSize];
    if (!PreadAll(fd, bytes, kSlotSize, SlotOffset(journal, slot)) || GetU32(bytes + 8) != slot ||
        GetU32(bytes + 12) != uint32_t(adler32(1, bytes, 12)))
      continue;
    const uint64_t done = GetU64(bytes);
    if (done <= journal.oldSize - journal.next && done >= latest.done) latest = {done, slot};
  }
  return latest;
}

// The bytes moved so far reach the disk before the record that says so,
// and the record before the move overwrites what an older record would
// copy again.
void RecordProgress(platform::File& archive, int fd, const Journal& journal, Progress& progress, uint64_t done) {
  SyncFile(archive.Fd(), archive.Path());
  const unsigned slot = progress.slot ^ 1;
  uint8_t bytes[kSlotSize];
  PutU64(bytes, done);
  PutU32(bytes + 8, slot);
  PutU32(bytes + 12, uint32_t(adler32(1, bytes, 12)));
  const std::string path = JournalPathFor(archive.Path());
  if (!PwriteAll(fd, bytes, kSlotSize, SlotOffset(journal, slot))) Fail(path);
  SyncFile(fd, path);
  progress = {done, slot};
  Step();
}

// Moves [next, oldSize) down to `start`. With saved bytes, those come from
// the journal and the rest from the archive, where the move never writes.
// Without, the move writes below `next` plus the recorded progress only,
// so what is still to be copied is always intact. Run again after a crash
// it gives the same bytes.
//
// A cancel stops the move between two chunks, exactly as a killed process
// would: the journal stays with the progress recorded so far, and the next
// open of the archive completes the move, so the archive then holds the new
// set. Nothing is undone, because the bytes the move has overwritten are
// gone; nothing is lost, because what is still to be copied is intact.
void Move(platform::File& archive, const Journal& journal, int journalFd, progress::Sink* sink) {
  const uint64_t rest = journal.oldSize - journal.next;
  const uint64_t gap = journal.next - journal.start;
  Progress recorded = ReadProgress(journalFd, journal);
  const uint64_t chunk = journal.saved ? kMoveChunk : std::min<uint64_t>(kMoveChunk, gap);
  std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(std::max<uint64_t>(rest, 1), chunk)));
  for (uint64_t done = recorded.done; done < rest;) {
    progress::PumpAndCheck(sink);
    const size_t count = size_t(std::min<uint64_t>(rest - done, buffer.size()));
    if (!journal.saved && done + count - recorded.done > gap)
      RecordProgress(archive, journalFd, journal, recorded, done);
    const size_t fromJournal = size_t(std::min<uint64_t>(journal.saved > done ? journal.saved - done : 0, count));
    bool ok = fromJournal == 0 || PreadAll(journalFd, buffer.data(), fromJournal, kHeaderSize + done);
    ok = ok && (fromJournal == count ||
                PreadAll(archive.Fd(), buffer.data() + fromJournal, count - fromJournal,
                         journal.next + done + fromJournal));
    if (!ok || !PwriteAll(archive.Fd(), buffer.data(), count, journal.start + done)) Fail(archive.Path());
    done += count;
    Step();
  }
  CutAt(archive, journal.start + rest, rest > 0);
}

void Finish(platform::File& archive, const Journal& journal, int journalFd, progress::Sink* progress) {
  const int64_t size = archive.Size();
  if (size < 0) Fail(archive.Path());
  if (journal.kind == kKindAppend) {
    if (uint64_t(size) < journal.oldSize) Fail(archive.Path(), 0);
    CutAt(archive, journal.oldSize, false);
    return;
  }
  const uint64_t newSize = journal.oldSize - (journal.next - journal.start);
  if (journal.kind != kKindRemove || journal.next <= journal.start || journal.next > journal.oldSize)
    Fail(archive.Path(), 0);
  if (uint64_t(size) == journal.oldSize)
    Move(archive, journal, journalFd, progress);
  else if (uint64_t(size) != newSize)
    Fail(archive.Path(), 0);
}

// Writes the archive without [start, next) to a new file beside it and
// renames that over the archive: one copy of what stays, and the rename
// makes the change whole or absent. The new file is durable before it takes
// the name, and the name before the call returns. The handle then names the
// new file. False, with the archive as it was, when the new file cannot be
// made or written (a full disk): the removal then moves in place, which
// needs no room. A cancel drops the new file and leaves the archive as it
// was.
bool Rewrite(platform::File& archive, uint64_t start, uint64_t next, uint64_t size, progress::Sink* progress) {
  const std::string path = archive.Path();
  struct stat status;
  if (::fstat(archive.Fd(), &status) != 0) Fail(path);
  std::string temp;
  const int out = platform::CreatePrivateFile(path + kRewriteInfix, temp);
  if (out < 0) return false;
  const auto drop = [&] {
    ::close(out);
    ::unlink(temp.c_str());
  };
  // A new file that cannot take the archive's owner and group (another
  // user's archive, writable through its group) would hand the archive to
  // this user: it moves in place instead.
  if (::fchown(out, status.st_uid, status.st_gid) != 0) {
    drop();
    return false;
  }
  bool ok = false;
  try {
    ok = CopyRange(archive.Fd(), 0, out, 0, start, progress) &&
         CopyRange(archive.Fd(), next, out, start, size - next, progress) && platform::Disk().DataSync(out) == 0;
  } catch (...) {
    drop();
    throw;
  }
  if (!ok) {
    drop();
    return false;
  }
  Step();
  // The new file takes the archive's mode only as it takes its name.
  ok = ::fchmod(out, status.st_mode & 07777) == 0;
  if (!ok || platform::Disk().Rename(temp, path, 0) != 0) {
    const int error = errno;
    drop();
    Fail(path, error);
  }
  ::close(out);
  SyncFolderOf(path);
  Step();
  archive.Close();
  archive = platform::File::Open(path, platform::Access::ReadWrite, platform::Share::None,
                                 platform::Disposition::OpenExisting);
  if (!archive.IsOpen()) ThrowQM(QM_OPEN_FAILED, path);
  return true;
}

}  // namespace

std::string JournalPathFor(const std::string& archivePath) { return archivePath + "-journal"; }

void SetJournalStepHook(std::function<void()> hook) { StepHook() = std::move(hook); }

void RemoveRange(platform::File& archive, uint64_t start, uint64_t next, progress::Sink* progress) {
  const int64_t size = archive.Size();
  if (size < 0) Fail(archive.Path());
  if (start >= next || next > uint64_t(size)) Fail(archive.Path(), 0);
  Journal journal;
  journal.kind = kKindRemove;
  journal.start = start;
  journal.next = next;
  journal.oldSize = uint64_t(size);
  // The move overwrites source bytes only below start + rest.
  const uint64_t moveEnd = start + (journal.oldSize - next);
  const uint64_t overlap = moveEnd > next ? moveEnd - next : 0;
  const uint64_t gap = next - start;
  bool rewrite = false;
  if (overlap > 0 && gap < kRecordedMoveGap) {
    // Saving and moving copy the overlap and then the rest; a rewrite copies
    // what comes before and the rest. Each takes the fewer bytes.
    rewrite = start < overlap;
    journal.saved = rewrite ? 0 : overlap;
  } else if (overlap > 0) {
    // The move records its progress, with two syncs, each time it has moved
    // on by the gap; the rewrite copies what comes before once more instead.
    const uint64_t records = (overlap + gap - 1) / gap;
    rewrite = records > 1 && start / 2 / kSyncCost < records - 1;
  }
  // A rewrite would part a file with other names from them: the new file
  // takes one name, the others keep the old bytes.
  struct stat status;
  if (::fstat(archive.Fd(), &status) != 0) Fail(archive.Path());
  if (status.st_nlink > 1) rewrite = false;
  if (rewrite && Rewrite(archive, start, next, journal.oldSize, progress)) {
    archive.Seek(int64_t(moveEnd), platform::SeekFrom::Begin);
    return;
  }
  if (next == journal.oldSize) {
    // Nothing moves: the cut alone is the change, whole or absent.
    CutAt(archive, start, false);
    archive.Seek(int64_t(start), platform::SeekFrom::Begin);
    return;
  }
  const int journalFd = WriteJournal(archive, journal, progress);
  try {
    Move(archive, journal, journalFd, progress);
  } catch (...) {
    ::close(journalFd);
    throw;
  }
  ::close(journalFd);
  RemoveJournal(archive.Path(), false);
  archive.Seek(int64_t(moveEnd), platform::SeekFrom::Begin);
}

void RecoverArchive(platform::File& archive, progress::Sink* progress) {
  // A journal or a rewrite cut short while it was written was never in force.
  DropLeftovers(archive);
  Journal journal;
  int journalFd = -1;
  if (ReadJournal(archive, journal, &journalFd, progress) != Found::Own) return;
  try {
    Finish(archive, journal, journalFd, progress);
  } catch (...) {
    ::close(journalFd);
    throw;
  }
  ::close(journalFd);
  RemoveJournal(archive.Path(), journal.kind == kKindAppend);
}

AppendGuard::AppendGuard(platform::File& archive) : m_archive(archive) {
  const int64_t size = archive.Size();
  if (size < 0) Fail(archive.Path());
  m_oldSize = uint64_t(size);
  Journal journal;
  journal.kind = kKindAppend;
  journal.oldSize = m_oldSize;
  ::close(WriteJournal(archive, journal, nullptr));
}

AppendGuard::~AppendGuard() {
  if (m_done) return;
  // The cut is durable before the journal that would make it goes; a journal
  // left behind makes it at the next open.
  platform::DiskIo& disk = platform::Disk();
  if (disk.Truncate(m_archive.Fd(), off_t(m_oldSize)) != 0 || disk.DataSync(m_archive.Fd()) != 0) return;
  try {
    RemoveJournal(m_archive.Path(), true);
  } catch (CException* failure) {
    failure->Delete();
  }
}

void AppendGuard::Commit(bool waitForName) {
  SyncFile(m_archive.Fd(), m_archive.Path());
  Step();
  RemoveJournal(m_archive.Path(), waitForName);
  m_done = true;
}

}  // namespace qm::engine
