/*
 * Test doubles for the wipe engine. RecordingDisk hands out RecordingTarget wrappers around the
 * real targets, so every write and sync goes into the disk's shared log and counters before
 * reaching the file. FakeExtents and FakeVolumes return preset answers and count their calls.
 * MakeImage, Capture and PatternBytes build image files, capture printed output and errors, and
 * build expected bytes.
 */
#include "wipe_fakes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/notices.h"
#include "platform/rz_exception.h"
#include "platform/system_error.h"
#include "support/test_env.h"
#include "wipe/overwrite.h"

namespace wipetest {

namespace {

class RecordingTarget : public qm::wipe::CWipeTarget {
 public:
  RecordingTarget(std::unique_ptr<qm::wipe::CWipeTarget> real, RecordingDisk& disk)
      : m_real(std::move(real)), m_disk(disk) {}

  bool WriteAt(uint64_t offset, const void* data, uint32_t size) override {
    // The index counts recorded writes. A failed write is neither recorded nor passed on, so the
    // count stays at failWriteAt and every later write fails too.
    if (static_cast<int>(m_disk.writes.size()) == m_disk.failWriteAt) {
      qm::platform::SetLastError(m_disk.failWriteError);
      return false;
    }
    m_disk.writes.push_back({offset, size});
    m_disk.log += 'w';
    return m_real->WriteAt(offset, data, size);
  }
  bool Sync() override {
    // The 's' is logged before delegating, so the log shows the sync even when the real sync
    // fails.
    m_disk.log += 's';
    return m_real->Sync();
  }

 private:
  std::unique_ptr<qm::wipe::CWipeTarget> m_real;
  RecordingDisk& m_disk;
};

}  // namespace

std::unique_ptr<qm::wipe::CWipeTarget> RecordingDisk::OpenForOverwrite(const std::string& path) {
  // Counted before the failure check, so failed opens are counted too.
  ++opens;
  if (failOpen) {
    qm::platform::SetLastError(failOpen);
    return nullptr;
  }
  auto real = CWipeDisk::OpenForOverwrite(path);
  if (!real) return nullptr;
  return std::make_unique<RecordingTarget>(std::move(real), *this);
}

bool RecordingDisk::Rename(const std::string& from, const std::string& to) {
  // An injected failure skips the real rename, and renames lists only renames that succeeded.
  if (to == failRenameTo) {
    qm::platform::SetLastError(EACCES);
    return false;
  }
  if (!CWipeDisk::Rename(from, to)) return false;
  renames.push_back(to);
  return true;
}

bool RecordingDisk::Delete(const std::string& path) {
  // The bytes are read before the injected failure, so a failed delete still shows what the file
  // held.
  bytesBeforeDelete = qmtest::ReadFile(path);
  if (failDelete) {
    qm::platform::SetLastError(failDelete);
    return false;
  }
  if (!CWipeDisk::Delete(path)) return false;
  deleted.push_back(path);
  return true;
}

bool FakeExtents::Query(int fd, qm::wipe::ExtentMap* map) {
  ++calls;
  if (failWith) {
    qm::platform::SetLastError(failWith);
    return false;
  }
  *map = this->map;
  return true;
}

// The fd is ignored and the caller gets the preset pointer, which may be null.
qm::wipe::CWipeTarget* FakeVolumes::VolumeFor(int fd) {
  ++calls;
  return volume;
}

std::unique_ptr<qm::wipe::CVolumeTarget> MakeImage(const std::string& path, uint64_t size, char fill) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  const std::string bytes(size, fill);
  // The whole image is built in memory and written in one call; a short write closes the fd and
  // returns null.
  if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<qm::wipe::CVolumeTarget>(fd, size);
}

Outcome Capture(const std::function<void()>& operation) {
  Outcome outcome;
  const qm::platform::ScopedNotices notices(qm::platform::StandardStreams());
  testing::internal::CaptureStdout();
  try {
    operation();
  } catch (CException* e) {
    outcome.threw = true;
    outcome.error = e->Message();
    e->Delete();
  }
  // Flushing first makes stdout's buffered text reach the capture.
  std::fflush(stdout);
  outcome.out = testing::internal::GetCapturedStdout();
  return outcome;
}

std::string PatternBytes(int index, uint64_t size) {
  const auto* pattern = reinterpret_cast<const char*>(qm::wipe::PatternBuffer(index));
  std::string bytes;
  while (bytes.size() < size)
    bytes.append(pattern, std::min<uint64_t>(qm::wipe::kChunkSize, size - bytes.size()));
  return bytes;
}

}  // namespace wipetest
