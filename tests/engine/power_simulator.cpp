/*
 * Implements PowerRecorder. Each overridden disk call goes to the real disk first. When it
 * succeeds on a regular file directly inside the folder, it is appended to the record as an Op
 * under the mutex. Files are numbered on first sight by inode plus birth time, so a reused inode
 * gets a new number. After the run, CrashPoints lists where power may fail, At splits the record
 * at such a point into a durable image and doubtful ops, and Build draws one outcome with the
 * caller's generator.
 */
#include "power_simulator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/test_env.h"

namespace powertest {

namespace fs = std::filesystem;

namespace {

// Torn writes land in whole 512-byte sectors aligned to file offsets.
constexpr uint64_t kSector = 512;

// A write ending past the end of the file first grows it with zero bytes, the way a hole reads.
void Place(std::string& file, uint64_t offset, const char* bytes, size_t size) {
  if (file.size() < offset + size) file.resize(size_t(offset + size), '\0');
  std::copy(bytes, bytes + size, file.begin() + std::ptrdiff_t(offset));
}

void ApplyData(Image& image, const Op& op) {
  std::string& file = image.files[op.inode];
  if (op.kind == Op::Cut)
    file.resize(size_t(op.offset), '\0');
  else
    Place(file, op.offset, op.bytes.data(), op.bytes.size());
}

// Only the sectors that won the toss reach the disk.
void ApplyTorn(Image& image, const Op& op, std::mt19937_64& random) {
  std::string& file = image.files[op.inode];
  const uint64_t end = op.offset + op.bytes.size();
  for (uint64_t at = op.offset; at < end;) {
    // next is the end of the sector holding at, or end if that comes first. A 1,000-byte write at
    // 300 splits into 300–512, 512–1024 and 1024–1300, and each part is kept on a coin toss.
    const uint64_t next = std::min(end, (at / kSector + 1) * kSector);
    if (random() & 1) Place(file, at, op.bytes.data() + (at - op.offset), size_t(next - at));
    at = next;
  }
}

void ApplyName(Image& image, const Op& op) {
  if (op.kind == Op::Unlink) {
    image.names.erase(op.name);
    return;
  }
  if (op.kind == Op::Rename) image.names.erase(op.from);
  image.names[op.name] = op.inode;
  // try_emplace keeps bytes that are already recorded, and gives a file first seen through a name
  // an empty body.
  image.files.try_emplace(op.inode);
}

}  // namespace

// The canonical path lets the /proc and parent-path checks compare exactly. The files present now
// become the starting image before the recorder installs itself, so reading them is not recorded.
PowerRecorder::PowerRecorder(const std::string& folder) : m_folder(fs::canonical(folder).string()) {
  for (const auto& entry : fs::directory_iterator(m_folder)) {
    if (!entry.is_regular_file()) continue;
    const uint64_t inode = FileOf(entry.path().string());
    m_start.names[entry.path().filename().string()] = inode;
    m_start.files[inode] = qmtest::ReadFile(entry.path().string());
  }
  m_previous = qm::platform::SetDisk(this);
  m_installed = true;
}

PowerRecorder::~PowerRecorder() { Stop(); }

void PowerRecorder::Stop() {
  // Puts back the disk that was installed before; the flag makes a Stop followed by the destructor
  // restore only once.
  if (m_installed) qm::platform::SetDisk(m_previous);
  m_installed = false;
}

uint64_t PowerRecorder::FileOf(const std::string& path) {
  struct statx status;
  // Returns 0 when the path cannot be statted. Numbers start at 1, so 0 never names a recorded
  // file.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0) return 0;
  return Number(status);
}

uint64_t PowerRecorder::Number(const struct statx& status) {
  std::lock_guard<std::mutex> hold(m_lock);
  const auto key = std::make_tuple(uint64_t(status.stx_ino), int64_t(status.stx_btime.tv_sec), status.stx_btime.tv_nsec);
  // A new key takes the next number counting from 1, and m_inodes keeps its inode for InodeOf.
  const auto [slot, added] = m_files.try_emplace(key, m_files.size() + 1);
  if (added) m_inodes[slot->second] = status.stx_ino;
  return slot->second;
}

bool PowerRecorder::Tracked(int fd, uint64_t* inode) {
  char target[4096];
  // readlink does not terminate its result, so the returned length bounds the path.
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string path(target, size_t(length));
  struct stat status;
  // statx on the fd itself gives the birth time even when the file has no name left.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  struct statx birth;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &birth) != 0) return false;
  *inode = Number(birth);
  // A nameless file reads as "<folder>/#<inode> (deleted)".
  return path.size() > m_folder.size() + 1 && path.compare(0, m_folder.size() + 1, m_folder + "/") == 0 &&
         path.find('/', m_folder.size() + 1) == std::string::npos;
}

std::string PowerRecorder::NameIn(const std::string& path) const {
  const fs::path given(path);
  std::error_code error;
  // An empty parent means the current folder. A canonicalisation error or another folder yields
  // "", which callers treat as outside the folder.
  const fs::path parent = fs::canonical(given.parent_path().empty() ? "." : given.parent_path(), error);
  return !error && parent.string() == m_folder ? given.filename().string() : std::string();
}

void PowerRecorder::Record(Op op) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_ops.push_back(std::move(op));
}

ssize_t PowerRecorder::Write(int fd, const void* bytes, size_t size) {
  // The position is read first because the write advances it. Only the bytes actually written are
  // recorded, so a short write records its prefix.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  const ssize_t put = DiskIo::Write(fd, bytes, size);
  uint64_t inode = 0;
  if (put > 0 && at >= 0 && Tracked(fd, &inode))
    Record({Op::Write, inode, uint64_t(at), std::string(static_cast<const char*>(bytes), size_t(put)), {}, {}});
  return put;
}

ssize_t PowerRecorder::Pwrite(int fd, const void* bytes, size_t size, off_t offset) {
  const ssize_t put = DiskIo::Pwrite(fd, bytes, size, offset);
  uint64_t inode = 0;
  if (put > 0 && Tracked(fd, &inode))
    Record({Op::Write, inode, uint64_t(offset), std::string(static_cast<const char*>(bytes), size_t(put)), {}, {}});
  return put;
}

ssize_t PowerRecorder::CopyRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size) {
  const off_t at = *toOffset;
  const ssize_t copied = DiskIo::CopyRange(from, fromOffset, to, toOffset, size);
  uint64_t inode = 0;
  if (copied > 0 && Tracked(to, &inode)) {
    std::string bytes(size_t(copied), '\0');
    // The copied bytes never pass through this process, so they are read back from the destination
    // at its old offset.
    if (::pread(to, bytes.data(), bytes.size(), at) == copied) Record({Op::Write, inode, uint64_t(at), bytes, {}, {}});
    else ADD_FAILURE() << "the copied bytes cannot be read back";
  }
  return copied;
}

int PowerRecorder::Truncate(int fd, off_t size) {
  const int result = DiskIo::Truncate(fd, size);
  uint64_t inode = 0;
  if (result == 0 && Tracked(fd, &inode)) Record({Op::Cut, inode, uint64_t(size), {}, {}, {}});
  return result;
}

int PowerRecorder::DataSync(int fd) {
  // The real disk still skips the sync; the record keeps it as a durability point.
  const int result = NoSyncDisk::DataSync(fd);
  uint64_t inode = 0;
  if (result == 0 && Tracked(fd, &inode)) Record({Op::DataSync, inode, 0, {}, {}, {}});
  return result;
}

int PowerRecorder::SyncFolder(const std::string& folder) {
  const int result = NoSyncDisk::SyncFolder(folder);
  std::error_code error;
  if (result == 0 && fs::canonical(folder, error).string() == m_folder) Record({Op::FolderSync, 0, 0, {}, {}, {}});
  return result;
}

int PowerRecorder::Rename(const std::string& from, const std::string& to, unsigned flags) {
  // The number is taken before the rename, while from still names the file; both ends must lie in
  // the folder for the op to be recorded.
  const uint64_t inode = FileOf(from);
  const int result = DiskIo::Rename(from, to, flags);
  const std::string name = NameIn(to), old = NameIn(from);
  if (result == 0 && !name.empty() && !old.empty()) Record({Op::Rename, inode, 0, {}, name, old});
  return result;
}

int PowerRecorder::Link(const std::string& from, const std::string& to) {
  const int result = DiskIo::Link(from, to);
  const std::string name = NameIn(to);
  if (result == 0 && !name.empty()) Record({Op::Link, FileOf(to), 0, {}, name, {}});
  return result;
}

int PowerRecorder::LinkOpen(int fd, const std::string& to) {
  const int result = DiskIo::LinkOpen(fd, to);
  const std::string name = NameIn(to);
  if (result == 0 && !name.empty()) Record({Op::Link, FileOf(to), 0, {}, name, {}});
  return result;
}

int PowerRecorder::Unlink(const std::string& path) {
  const std::string name = NameIn(path);
  const int result = DiskIo::Unlink(path);
  if (result == 0 && !name.empty()) Record({Op::Unlink, 0, 0, {}, name, {}});
  return result;
}

size_t PowerRecorder::SyncCount() const {
  return size_t(std::count_if(m_ops.begin(), m_ops.end(), [](const Op& op) { return op.IsSync(); }));
}

size_t PowerRecorder::OpOfSync(int number) const {
  for (size_t i = 0; i < m_ops.size(); ++i)
    if (m_ops[i].IsSync() && number-- == 0) return i;
  return m_ops.size();
}

// For ops W S W S with sync 0 dropped, the points are 3 and 4: the second sync and the end of the
// record.
std::vector<size_t> PowerRecorder::CrashPoints(int dropped) const {
  const size_t droppedOp = dropped < 0 ? m_ops.size() : OpOfSync(dropped);
  std::vector<size_t> points;
  for (size_t i = 0; i < m_ops.size(); ++i)
    if (m_ops[i].IsSync() && i != droppedOp) points.push_back(i);
  points.push_back(m_ops.size());
  return points;
}

PowerRecorder::Crash PowerRecorder::At(size_t point, int dropped) const {
  const size_t droppedOp = dropped < 0 ? m_ops.size() : OpOfSync(dropped);
  // What each sync made durable: the file's writes, or the folder's names,
  // issued before it.
  std::map<uint64_t, size_t> synced;
  size_t namesSynced = 0;
  // For each file, synced holds the index of its last DataSync before point; namesSynced holds the
  // last FolderSync. The dropped sync counts as never issued.
  for (size_t i = 0; i < point; ++i) {
    if (i == droppedOp) continue;
    if (m_ops[i].kind == Op::DataSync) synced[m_ops[i].inode] = i;
    if (m_ops[i].kind == Op::FolderSync) namesSynced = i;
  }
  Crash crash{m_start, {}, {}};
  for (size_t i = 0; i < point; ++i) {
    const Op& op = m_ops[i];
    if (op.IsSync()) continue;
    if (op.OnNames()) {
      // A name change is durable only when a folder sync follows it. With a FolderSync at op 5, a
      // rename at op 2 is applied and one at op 7 stays in doubt.
      if (i < namesSynced) ApplyName(crash.durable, op);
      else crash.names.push_back(i);
      continue;
    }
    const auto sync = synced.find(op.inode);
    // A write or cut is durable only when a DataSync of the same file follows it before point;
    // otherwise it is left in doubt.
    if (sync != synced.end() && i < sync->second) ApplyData(crash.durable, op);
    else crash.data.push_back(i);
  }
  return crash;
}

Image PowerRecorder::Build(const Crash& crash, std::mt19937_64& random) const {
  Image image = crash.durable;
  std::vector<size_t> data = crash.data;
  // Doubtful data ops run in shuffled order. Each is applied whole with chance 3/8, torn with 2/8
  // when it is a write, and otherwise dropped; a cut drawing 6 or 7 is dropped too.
  std::shuffle(data.begin(), data.end(), random);
  for (const size_t i : data) {
    const Op& op = m_ops[i];
    const uint64_t fate = random() % 8;
    if (fate < 3) ApplyData(image, op);
    else if (fate >= 6 && op.kind == Op::Write) ApplyTorn(image, op, random);
  }
  // Names change in the order given, each reaching the disk or not.
  for (const size_t i : crash.names)
    if (random() & 1) ApplyName(image, m_ops[i]);
  return image;
}

}  // namespace powertest
