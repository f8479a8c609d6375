#pragma once
// Stand-ins for the wipe engine's seams: a disk that records what the engine
// does to it and can fail any step, fixed extent listings, and an image file
// playing the volume.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wipe/block_volume.h"
#include "wipe/extent_map.h"
#include "wipe/wipe_disk.h"

namespace wipetest {

struct WriteRecord {
  uint64_t offset;
  uint32_t size;
  bool operator==(const WriteRecord&) const = default;
};

// The real disk, watched: every write, sync, rename and delete is recorded,
// the file's bytes are kept just before it is deleted, and any step can be
// made to fail with an errno value.
class RecordingDisk : public qm::wipe::CWipeDisk {
 public:
  std::unique_ptr<qm::wipe::CWipeTarget> OpenForOverwrite(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;

  int failOpen = 0;
  int failWriteAt = -1;  // index of the write that fails
  int failWriteError = 0;
  int failDelete = 0;
  std::string failRenameTo;  // a rename to this name fails with EACCES

  int opens = 0;
  std::vector<WriteRecord> writes;
  std::string log;  // 'w' per write, 's' per sync
  std::vector<std::string> renames;  // target names in order
  std::vector<std::string> deleted;
  std::string bytesBeforeDelete;
};

class FakeExtents : public qm::wipe::CExtentSource {
 public:
  bool Query(int fd, qm::wipe::ExtentMap* map) override;

  qm::wipe::ExtentMap map;  // unlisted by default: nothing calls for a scan
  int failWith = 0;
  int calls = 0;
};

class FakeVolumes : public qm::wipe::CVolumeSource {
 public:
  qm::wipe::CWipeTarget* VolumeFor(int fd) override;

  qm::wipe::CWipeTarget* volume = nullptr;
  int calls = 0;
};

// An image file of `size` bytes of `fill`, opened as a volume.
std::unique_ptr<qm::wipe::CVolumeTarget> MakeImage(const std::string& path, uint64_t size, char fill);

// What an operation printed on standard output, and the message of the
// CException it threw (empty when it ended normally).
struct Outcome {
  std::string out;
  std::string error;
  bool threw = false;
};
// Runs `operation` with the command line's notices installed, as `qm` runs it.
Outcome Capture(const std::function<void()>& operation);

// `size` bytes of pattern buffer `index`, repeated.
std::string PatternBytes(int index, uint64_t size);

}  // namespace wipetest
