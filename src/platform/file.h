#pragma once
// Handle-style files over POSIX, with the creation dispositions and share
// modes the library uses. Share modes hold between every process that opens
// files through this layer (open-file-description locks); other programs are
// not held back.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/win_types.h"

namespace qm::platform {

enum class Access : unsigned { Read = 1, Write = 2, ReadWrite = 3 };
// What other openers may do while this handle is open.
enum class Share : unsigned { None = 0, Read = 1, Write = 2, ReadWrite = 3 };
enum class Disposition : unsigned {
  CreateNew = 1,         // fail when the file exists
  CreateAlways = 2,      // create, or truncate an existing file
  OpenExisting = 3,      // fail when missing
  OpenAlways = 4,        // open, or create when missing
  TruncateExisting = 5,  // open an existing file and truncate it
};
enum class SeekFrom : int { Begin = 0, Current = 1, End = 2 };

// FILE_ATTRIBUTE_READONLY maps to a file without the owner's write bit.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

struct FileTimes {
  FILETIME creation;  // birth time where the file system keeps one, else the change time
  FILETIME lastAccess;
  FILETIME lastWrite;
};

class QM_API File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // On failure returns a closed File and sets LastError() to an errno value
  // (EBUSY when another holder's share mode forbids this open). For a newly
  // created file, FILE_ATTRIBUTE_READONLY drops the write bits; `privateMode`
  // makes it owner-only (0600, or 0400 when read-only).
  static File Open(const std::string& path, Access access, Share share, Disposition disposition,
                   uint32_t attributes = FILE_ATTRIBUTE_NORMAL, bool privateMode = false);

  // The same for `name` inside the open folder `folder` (AT_FDCWD for the
  // working folder), never through a link at `name`; `path` is what Path()
  // shows, the name the user knows.
  static File OpenAt(int folder, const std::string& name, const std::string& path, Access access, Share share,
                     Disposition disposition, uint32_t attributes = FILE_ATTRIBUTE_NORMAL, bool privateMode = false);

  // Takes over an open descriptor (a pipe, standard output), closed with
  // this File; `path` is what Path() shows.
  static File Adopt(int fd, const std::string& path);

  bool IsOpen() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  const std::string& Path() const { return m_path; }
  // The errno of the last failed write through this File, 0 when none
  // failed: a write may fail on a helper thread, whose LastError() the
  // thread that reports it cannot see.
  int WriteError() const { return m_writeError; }

  // Each returns false on failure and sets LastError(); `done` gets the count.
  bool Read(void* buffer, uint32_t size, uint32_t* done);
  bool Write(const void* buffer, uint32_t size, uint32_t* done);
  // Reads or writes exactly `size` bytes; false on failure or a short count.
  bool ReadExact(void* buffer, size_t size);
  bool WriteExact(const void* buffer, size_t size);
  // Returns the new position, or -1.
  int64_t Seek(int64_t offset, SeekFrom from);
  int64_t Position();
  int64_t Size();
  // Sets the end of the file at the current position.
  bool Truncate();
  bool Flush();  // fdatasync
  // Bytes written past `total` (counted from now) are dropped as if
  // written: a stream that cannot be cut afterwards, such as a pipe, then
  // ends where the data does.
  void LimitWrites(uint64_t total) {
    m_limited = true;
    m_room = total;
  }
  bool GetTimes(FileTimes* times);
  // Null leaves that time as it is. Creation time cannot be set on Linux.
  bool SetTimes(const FILETIME* lastAccess, const FILETIME* lastWrite);
  void Close();

 private:
  static File OpenIn(int folder, const std::string& name, const std::string& path, int extraFlags, Access access,
                     Share share, Disposition disposition, uint32_t attributes, bool privateMode);

  int m_fd = -1;
  std::string m_path;
  int m_writeError = 0;
  bool m_limited = false;
  uint64_t m_room = 0;
};

QM_API bool FileExists(const std::string& path);    // a file, not a folder
QM_API bool FolderExists(const std::string& path);
QM_API bool PathExists(const std::string& path);
bool DeleteFile(const std::string& path);
bool MoveFile(const std::string& from, const std::string& to);  // fails when `to` exists
bool CreateFolder(const std::string& path);                      // one level
bool CreateFolders(const std::string& path);                     // with its parents
bool GetFileTimes(const std::string& path, FileTimes* times);
// INVALID (0xFFFFFFFF) when missing; else DIRECTORY/READONLY/NORMAL bits.
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
uint32_t GetFileAttributes(const std::string& path);
bool SetFileAttributes(const std::string& path, uint32_t attributes);

// FILETIME <-> Unix time.
QM_API FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);
QM_API void UnixFromFileTime(const FILETIME& time, int64_t* seconds, uint32_t* nanoseconds);
QM_API uint64_t FileTimeValue(const FILETIME& time);
// The time in strftime's `format`, in the user's local time or in UTC; empty
// when the time cannot be shown.
QM_API std::string FormatFileTime(const FILETIME& time, const char* format, bool local);

// One match of FindFiles.
struct FindData {
  std::string name;  // the name within its folder
  bool isFolder = false;
  uint64_t size = 0;
  uint32_t attributes = 0;
  FileTimes times;
};
// Lists the entries of the folder part of `pattern` whose names match its
// last component (as MatchesPattern, case-sensitive), without "." and "..",
// sorted by name. A pattern without wildcards names one entry.
std::vector<FindData> FindFiles(const std::string& pattern);

// Whether `name` matches `pattern`: '*' and '?' are wildcards, every other
// character stands for itself. "*.*" matches every name, dot or no dot:
// people write it to mean "all files", as on the system the formats come from.
bool MatchesPattern(const std::string& pattern, const std::string& name, bool ignoreCase = false);

}  // namespace qm::platform
