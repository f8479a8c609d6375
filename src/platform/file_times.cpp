/*
 * Converts between Unix seconds-and-nanoseconds and FILETIME's 100-nanosecond ticks counted from
 * 1601, and reads a path's creation, access and write times into FILETIMEs through statx.
 * GetFileTimes runs StatxPath with links followed, then TimesFromStatx, which passes each statx
 * timestamp through FileTimeFromUnix. FormatFileTime goes the other way, through UnixFromFileTime,
 * into strftime text. Failures come back as false with LastError set.
 */
#include "platform/file_times.h"

#include <cerrno>
#include <ctime>
#include <cstdint>
#include <limits>

#include "platform/system_error.h"

namespace qm::platform {

namespace {
// Seconds from 1601-01-01 to 1970-01-01, and FILETIME ticks per second.
constexpr int64_t kEpochDelta = 11644473600;
constexpr uint64_t kTicksPerSecond = 10000000;
// The largest seconds value whose tick count still fits in 64 bits once kEpochDelta is added; one
// second is held back so the sub-second ticks added on top have room below the maximum.
constexpr int64_t kMaxSeconds =
    static_cast<int64_t>(std::numeric_limits<uint64_t>::max() / kTicksPerSecond) - kEpochDelta - 1;

FILETIME FromTimestamp(const struct statx_timestamp& stamp) {
  return FileTimeFromUnix(stamp.tv_sec, stamp.tv_nsec);
}
}  // namespace

FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  FILETIME time;
  // Times before 1601 have no FILETIME; they clamp to its zero, as times past
  // its end clamp to its last tick.
  if (seconds < -kEpochDelta) return time;
  uint64_t value = std::numeric_limits<uint64_t>::max();
  if (seconds <= kMaxSeconds)
    value = static_cast<uint64_t>(seconds + kEpochDelta) * kTicksPerSecond + nanoseconds / 100;
  time.dwLowDateTime = static_cast<uint32_t>(value);
  time.dwHighDateTime = static_cast<uint32_t>(value >> 32);
  return time;
}

uint64_t FileTimeValue(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void UnixFromFileTime(const FILETIME& time, int64_t* seconds, uint32_t* nanoseconds) {
  const uint64_t value = FileTimeValue(time);
  // The inverse of FileTimeFromUnix to 100 ns: 116444736000000005 gives seconds 0 and nanoseconds
  // 500, and ticks before 1970 give negative seconds. Either out pointer may be null to skip that
  // part.
  if (seconds) *seconds = static_cast<int64_t>(value / kTicksPerSecond) - kEpochDelta;
  if (nanoseconds) *nanoseconds = static_cast<uint32_t>(value % kTicksPerSecond) * 100;
}

FileTimes TimesFromStatx(const struct statx& status) {
  FileTimes times;
  const bool hasBirth = (status.stx_mask & STATX_BTIME) != 0;
  // statx leaves STATX_BTIME clear in the returned mask when the file system gives no birth time,
  // even though kStatxTimesMask asked for it.
  times.creation = FromTimestamp(hasBirth ? status.stx_btime : status.stx_ctime);
  times.lastAccess = FromTimestamp(status.stx_atime);
  times.lastWrite = FromTimestamp(status.stx_mtime);
  return times;
}

bool StatxPath(const std::string& path, bool follow, struct statx* status) {
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(AT_FDCWD, path.c_str(), flags, kStatxTimesMask, status) != 0) {
    SaveErrno();
    return false;
  }
  return true;
}

bool GetFileTimes(const std::string& path, FileTimes* times) {
  if (!times) {
    SetLastError(EINVAL);
    return false;
  }
  struct statx status;
  if (!StatxPath(path, true, &status)) return false;
  *times = TimesFromStatx(status);
  return true;
}


std::string FormatFileTime(const FILETIME& time, const char* format, bool local) {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  UnixFromFileTime(time, &seconds, &nanoseconds);
  const time_t value = time_t(seconds);
  struct tm parts = {};
  const bool split = local ? ::localtime_r(&value, &parts) != nullptr : ::gmtime_r(&value, &parts) != nullptr;
  char text[128] = "";
  // When the split fails, the buffer stays empty and an empty string is returned.
  if (split) std::strftime(text, sizeof text, format, &parts);
  return text;
}

}  // namespace qm::platform
