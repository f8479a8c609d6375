#pragma once
// A crash simulator for power failures. It stands in for the disk the
// archive code writes through, passes every call on, and records the writes,
// cuts, syncs and name changes on the files of one folder. From the record
// it rebuilds what the disk may hold when the power fails: what was synced
// stands, each write issued since may have reached the disk whole, in part
// (whole 512-byte sectors) or not at all, in any order, and each name change
// since the folder's last sync may or may not have.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/disk_io.h"

namespace powertest {

// Files are told apart by inode and birth time: an inode freed during the
// run may come back for another file.
struct Op {
  enum Kind { Write, Cut, DataSync, FolderSync, Link, Rename, Unlink } kind = Write;
  uint64_t inode = 0;   // the file written, cut, synced or named (its number in the record)
  uint64_t offset = 0;  // where a write goes; the size a cut leaves
  std::string bytes;
  std::string name;  // the name given, renamed to or removed
  std::string from;  // a rename's old name

  bool IsSync() const { return kind == DataSync || kind == FolderSync; }
  bool OnNames() const { return kind == Link || kind == Rename || kind == Unlink; }
};

// One state of the folder after a power failure: names with the file they
// had when recorded, and each file's bytes.
struct Image {
  std::map<std::string, uint64_t> names;
  std::map<uint64_t, std::string> files;
};

// The system's disk without its syncs: what the tests write here never has
// to outlive a power failure, and a sync would only make them slow.
class NoSyncDisk : public qm::platform::DiskIo {
 public:
  int DataSync(int) override { return 0; }
  int SyncFolder(const std::string&) override { return 0; }
};

class PowerRecorder : public NoSyncDisk {
 public:
  // Takes what the files of `folder` hold now as durable and installs itself.
  explicit PowerRecorder(const std::string& folder);
  ~PowerRecorder() override;
  // Uninstalls itself; the record stays.
  void Stop();

  ssize_t Write(int fd, const void* bytes, size_t size) override;
  ssize_t Pwrite(int fd, const void* bytes, size_t size, off_t offset) override;
  ssize_t CopyRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size) override;
  int Truncate(int fd, off_t size) override;
  int DataSync(int fd) override;
  int SyncFolder(const std::string& folder) override;
  int Rename(const std::string& from, const std::string& to, unsigned flags) override;
  int Link(const std::string& from, const std::string& to) override;
  int LinkOpen(int fd, const std::string& to) override;
  int Unlink(const std::string& path) override;

  const std::vector<Op>& Ops() const { return m_ops; }
  size_t SyncCount() const;
  // The op of sync number `number` (from 0).
  size_t OpOfSync(int number) const;
  // The inode of the file numbered `file` in the record.
  uint64_t InodeOf(uint64_t file) const { return m_inodes.at(file); }
  // Where the power may fail: just before each sync that is issued (with
  // everything since the sync before it issued too) and after the run. Sync
  // number `dropped` (from 0; -1 for none) is taken as never issued.
  std::vector<size_t> CrashPoints(int dropped = -1) const;
  // The power failing just before op `point`: what the syncs made durable,
  // and the ops issued since that may or may not have reached the disk.
  struct Crash {
    Image durable;
    std::vector<size_t> data, names;
  };
  Crash At(size_t point, int dropped = -1) const;
  // One state the disk may hold after `crash`.
  Image Build(const Crash& crash, std::mt19937_64& random) const;

 private:
  bool Tracked(int fd, uint64_t* file);
  // The record's number of the file `path` names (0 for none).
  uint64_t FileOf(const std::string& path);
  uint64_t Number(const struct statx& status);
  // The name of `path` when it lies directly in the folder, else "".
  std::string NameIn(const std::string& path) const;
  void Record(Op op);

  std::string m_folder;
  Image m_start;
  std::vector<Op> m_ops;
  std::map<std::tuple<uint64_t, int64_t, uint32_t>, uint64_t> m_files;  // inode, birth -> number
  std::map<uint64_t, uint64_t> m_inodes;                                // number -> inode
  std::mutex m_lock;
  qm::platform::DiskIo* m_previous = nullptr;
  bool m_installed = false;
};

}  // namespace powertest
