/*
 * Builds and edits the list of files a processing object works on. AddFile sends a folder to
 * AddFolder, which walks it in name order and can recurse, and sends each regular file to
 * InsertFile; InsertFile fills a CFileInfo through DescribeFile and appends it to m_files.
 * AddStream appends a record for an open descriptor instead. RelativeFolder turns a folder below
 * the selection root into the stored "sub\\dir\\" form that each record carries. The filters
 * reduce each file name to its extension, test it against the patterns ExtensionList pulls from
 * the user's list, and drop records in place while the others keep their order.
 */
#include "platform/file_processor.h"

#include <time.h>

#include <algorithm>
#include <filesystem>

#include "platform/file.h"
#include "platform/file_times.h"
#include "platform/paths.h"
#include "platform/system_error.h"

using namespace qm::platform;
namespace fs = std::filesystem;

namespace {

// The stored form of `folder` below `base`: "sub\\dir\\", or empty when
// `folder` is the base itself or lies outside it.
std::string RelativeFolder(const std::string& folder, const std::string& base) {
  std::string rest;
  // With base "/a", folder "/a/b/c" passes the prefix test because the character after the prefix
  // is '/', so rest is "b/c". "/ab" fails that test, so a sibling whose name only begins with the
  // base counts as outside. A base ending in '/', such as "/", has no separator to skip.
  if (base.empty())
    rest = folder;
  else if (folder.size() > base.size() && folder.compare(0, base.size(), base) == 0 &&
           (base.back() == '/' || folder[base.size()] == '/'))
    rest = folder.substr(base.size() + (base.back() == '/' ? 0 : 1));
  // Empty stays empty, so a file at the root carries no separator.
  return rest.empty() ? rest : ToStoredName(rest) + '\\';
}

std::vector<std::string> ExtensionList(const std::string& pattern) {
  std::vector<std::string> list;
  size_t pos = 0;
  while (pos < pattern.size()) {
    // Items are split on commas, spaces, semicolons and tabs, so "txt, *.doc;.rtf" gives "txt",
    // "doc" and "rtf". An item is never empty here, because start found a non-separator, and that
    // keeps front() below valid.
    const size_t start = pattern.find_first_not_of(", ;\t", pos);
    if (start == std::string::npos) break;
    const size_t end = std::min(pattern.find_first_of(", ;\t", start), pattern.size());
    std::string item = pattern.substr(start, end - start);
    // "*.*" stays whole: it means every file, with an extension or without.
    if (item.rfind("*.", 0) == 0 && item != "*.*")
      item.erase(0, 2);
    else if (item.front() == '.')
      item.erase(0, 1);
    // "*." and "." are left empty by the trimming and are dropped.
    if (!item.empty()) list.push_back(item);
    pos = end;
  }
  return list;
}

// A leading dot belongs to the name: ".profile" has no extension, and a
// name without one matches no filter.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  // "a.tar.gz" gives "gz". "notes." gives an empty extension, which, like no extension at all,
  // matches only "*.*".
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

}  // namespace

CFileProcessor::~CFileProcessor() = default;

int CFileProcessor::Process(std::vector<std::string>* paths) { return 0; }

int CFileProcessor::AddFile(const std::string& path, const std::string& baseFolder, int flag) {
  if (path.empty()) return 0;
  // Trailing slashes are stripped so that a selected folder is compared with its base by its own
  // name.
  const std::string clean = WithoutTrailingSlashes(path);
  const std::string base = baseFolder.empty() ? FolderPart(clean) : WithoutTrailingSlashes(baseFolder);
  std::error_code ec;
  // fs::status follows links. Through the error_code overload, a missing or unreadable path gets a
  // status that is neither folder nor regular file, so it adds nothing and throws nothing.
  const fs::file_status status = fs::status(clean, ec);
  if (fs::is_directory(status))
    return AddFolder(clean, RelativeFolder(clean, base), flag == 0);
  if (!fs::is_regular_file(status)) return 0;
  // A file takes the relative folder of the folder that holds it, measured from the same base.
  const std::string relative = RelativeFolder(FolderPart(clean), base);
  return InsertFile(clean.c_str(), relative.c_str()) ? 1 : 0;
}

void CFileProcessor::AddStream(const std::string& name, int fd) {
  auto info = std::make_unique<CFileInfo>();
  info->m_fullPath = name;
  info->m_fileName = FileNamePart(name);
  // The record gets no size here and its relative folder stays empty; both its creation and
  // last-write times are set to the moment it is added.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  info->m_creation = info->m_lastWrite = FileTimeFromUnix(now.tv_sec, uint32_t(now.tv_nsec));
  info->m_streamFd = fd;
  m_files.push_back(std::move(info));
}

int CFileProcessor::AddFolder(const std::string& folder, const std::string& relativeFolder,
                              bool recurse) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // A listing error ends the walk quietly with the entries gathered so far. Entries are collected
  // first so they can be sorted, which gives the same order whatever order the directory returns.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename() < b.path().filename();
            });
  int added = 0;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const std::string path = JoinPath(folder, name);
    // is_directory and is_regular_file follow links, so a link to a file is listed. A link to a
    // folder is skipped by the is_symlink test, which keeps a link cycle from recursing without
    // end.
    if (entry.is_directory(ec)) {
      if (recurse && !entry.is_symlink(ec))
        added += AddFolder(path, relativeFolder + name + '\\', recurse);
    } else if (entry.is_regular_file(ec) && InsertFile(path.c_str(), relativeFolder.c_str())) {
      ++added;
    }
  }
  return added;
}

bool DescribeFile(const std::string& path, CFileInfo& info) {
  struct statx status;
  if (!StatxPath(path, true, &status) || !S_ISREG(status.stx_mode)) return false;
  info.m_fullPath = path;
  info.m_fileName = FileNamePart(path);
  info.m_fullSize = status.stx_size;
  // Only the low 32 bits are kept: a 5368709120-byte file records 1073741824.
  info.m_size = static_cast<uint32_t>(status.stx_size);
  const FileTimes times = TimesFromStatx(status);
  info.m_creation = times.creation;
  info.m_lastWrite = times.lastWrite;
  return true;
}

CFileInfo* CFileProcessor::InsertFile(const char* path, const char* relativeFolder) {
  auto info = std::make_unique<CFileInfo>();
  // The record is discarded when the file cannot be described, so m_files only gains records whose
  // facts are filled in.
  if (!path || !DescribeFile(path, *info)) return nullptr;
  info->m_relativeFolder = relativeFolder ? relativeFolder : "";
  // Callers may pass "sub\\dir" or "sub\\dir\\"; both are stored with the trailing backslash.
  if (!info->m_relativeFolder.empty() && info->m_relativeFolder.back() != '\\')
    info->m_relativeFolder += '\\';
  m_files.push_back(std::move(info));
  return m_files.back().get();
}

bool CFileProcessor::RemoveFile(unsigned index) {
  if (index >= m_files.size()) return false;
  m_files.erase(m_files.begin() + index);
  return true;
}

size_t CFileProcessor::RemoveFiles(const std::vector<unsigned>& indexes) {
  // One mark per record makes repeated indexes harmless: {3, 1, 1} on five records removes two and
  // leaves records 0, 2 and 4 in that order.
  std::vector<bool> doomed(m_files.size(), false);
  for (const unsigned index : indexes)
    if (index < doomed.size()) doomed[index] = true;
  size_t kept = 0;
  for (size_t i = 0; i < m_files.size(); ++i)
    if (!doomed[i]) m_files[kept++] = std::move(m_files[i]);
  const size_t removed = m_files.size() - kept;
  m_files.resize(kept);
  return removed;
}

void CFileProcessor::Reset() { m_files.clear(); }

uint32_t CFileProcessor::GetTotalSize() const {
  uint32_t total = 0;
  // Unsigned addition wraps modulo 2^32: 0xFFFFFFF0 plus 0x20 gives 0x10.
  for (const auto& info : m_files) total += info->m_size;
  return total;
}

void CFileProcessor::IncludeFilter(const std::string& pattern) { Filter(pattern, true); }

void CFileProcessor::ExcludeFilter(const std::string& pattern) { Filter(pattern, false); }

void CFileProcessor::Filter(const std::string& pattern, bool keepMatches) {
  const std::vector<std::string> extensions = ExtensionList(pattern);
  if (extensions.empty()) return;
  // A record is removed when its match result differs from keepMatches, so Include drops
  // non-matching files and Exclude drops matching ones.
  std::erase_if(m_files, [&](const std::unique_ptr<CFileInfo>& info) {
    const std::string extension = ExtensionOf(info->m_fileName);
    const bool matches = std::any_of(extensions.begin(), extensions.end(), [&](const std::string& e) {
      // "*.*" matches even a file with no extension. Every other entry is a case-insensitive
      // pattern on the extension alone, so "*" keeps every file that has one and "t?t" matches
      // "TXT".
      return e == "*.*" || (!extension.empty() && MatchesPattern(e, extension, true));
    });
    return matches != keepMatches;
  });
}

const CFileInfo* CFileProcessor::At(unsigned index) const {
  return index < m_files.size() ? m_files[index].get() : nullptr;
}

CFileInfo* CFileProcessor::At(unsigned index) {
  return index < m_files.size() ? m_files[index].get() : nullptr;
}
