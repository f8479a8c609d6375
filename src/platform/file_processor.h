#pragma once
// The file list that the processing objects derive from: it gathers files
// and folders from a selection, keeps each file's facts, and filters the
// list by extension.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/win_types.h"
#include "platform/window.h"

class CFileInfo {
 public:
  std::string m_fullPath;
  std::string m_fileName;        // the part of the path after its last separator
  std::string m_relativeFolder;  // from the selection root, "sub\\dir\\"; empty at the root
  uint32_t m_size = 0;           // low 32 bits of the size, as the formats store it
  uint64_t m_fullSize = 0;
  uint32_t m_entryOffset = 0;    // where the file's entry starts in an archive
  uint32_t m_packedSize = 0;     // the entry's length in an archive
  FILETIME m_creation;
  FILETIME m_lastWrite;
  // A source that is read once to its end (a pipe) rather than opened by
  // path: its size and times are known only once it has been read, so they
  // are filled in then. -1 for a file on disk.
  int m_streamFd = -1;
};

// The record of a regular file on disk (symbolic links followed): full
// path, file name, size and times; the relative folder is left empty. False
// when it cannot be examined (the system error says why) or is no regular file.
bool DescribeFile(const std::string& path, CFileInfo& info);

class QM_API CFileProcessor {
 public:
  explicit CFileProcessor(HWND owner) : m_owner(owner) {}
  virtual ~CFileProcessor();
  CFileProcessor(const CFileProcessor&) = delete;
  CFileProcessor& operator=(const CFileProcessor&) = delete;

  // The derived objects' work over a list of paths; the list itself does none.
  virtual int Process(std::vector<std::string>* paths);

  // Adds a file, or the files of a folder. Relative folders are counted from
  // `baseFolder`, the selection root; empty means the folder that holds
  // `path`, so a selected folder's files carry its name. `flag` 1 keeps to a
  // folder's own files, 0 descends into its subfolders (but not into linked
  // ones, which could loop). Only regular files are listed. Returns how many
  // files were added.
  int AddFile(const std::string& path, const std::string& baseFolder, int flag);
  // Adds the open descriptor `fd` (not taken over) as one file named `name`,
  // read from where it stands to its end; it has no size until then, and
  // the current time for its times.
  void AddStream(const std::string& name, int fd);
  // False when `index` is past the end.
  bool RemoveFile(unsigned index);
  // Removes the records at `indexes` (indexes of the list as it stands,
  // in any order; those past the end are passed over) in one pass, the
  // others keeping their order: removing many one by one would move the
  // rest of the list once for each. Returns how many were removed.
  size_t RemoveFiles(const std::vector<unsigned>& indexes);
  void Reset();
  int GetFileCount() const { return static_cast<int>(m_files.size()); }
  // Sum of the 32-bit sizes, wrapping as the formats' 32-bit field does.
  uint32_t GetTotalSize() const;
  // `pattern` lists extensions, "txt, doc, wri, rtf" ("*.txt" and "*" work
  // too), compared without regard to case. Include keeps only the files
  // whose extension is listed, Exclude drops them; an empty list changes
  // nothing.
  void IncludeFilter(const std::string& pattern);
  void ExcludeFilter(const std::string& pattern);

  // Null past the end.
  const CFileInfo* At(unsigned index) const;
  CFileInfo* At(unsigned index);

 protected:
  // Records one file with its facts from the file system and appends it;
  // null (with LastError() set) when the file cannot be examined.
  virtual CFileInfo* InsertFile(const char* path, const char* relativeFolder);

  HWND m_owner;
  // In the order files were added; derived lists may keep their own index.
  std::vector<std::unique_ptr<CFileInfo>> m_files;

 private:
  int AddFolder(const std::string& folder, const std::string& relativeFolder, bool recurse);
  void Filter(const std::string& pattern, bool keepMatches);
};
