// Extracting one entry into a folder. The stored name is outside input: a
// name that would leave the destination folder is refused before anything
// is created.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "config/qm_registry.h"
#include "engine/files/crypt_processor.h"
#include "engine/format/entry_chunk_reader.h"
#include "engine/format/entry_format.h"
#include "engine/format/entry_header.h"
#include "platform/temp_output.h"
#include "engine/files/entry_questions.h"
#include "engine/files/output_failure.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/folder_beneath.h"
#include "platform/paths.h"
#include "platform/private_file.h"

using qm::platform::File;
using qm::platform::SeekFrom;
using namespace qm::engine;
using qm::platform::TempOutput;

namespace {

struct StoredPath {
  std::vector<std::string> folders;
  std::string fileName;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrivePrefix(const std::string& name) {
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// Splits at either separator; refuses absolute names, drive prefixes, ".."
// components and names without a file part.
std::string RefusedText(const std::string& name) {
  return "The encrypted file holds the name\n" + name +
         "\nwhich points outside the destination folder. The file was not extracted.";
}

StoredPath SplitStoredName(const std::string& name) {
  const std::string refused = RefusedText(name);
  if (name.empty() || IsSeparator(name[0]) || HasDrivePrefix(name)) ThrowQM(QM_MESSAGE, refused);
  StoredPath path;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i])) {
      part += name[i];
      continue;
    }
    if (part == "..") ThrowQM(QM_MESSAGE, refused);
    if (i == name.size()) break;
    if (!part.empty() && part != ".") path.folders.push_back(part);
    part.clear();
  }
  if (part.empty() || part == ".") ThrowQM(QM_MESSAGE, refused);
  path.fileName = part;
  return path;
}

// Creates the missing folders one component at a time and returns the last,
// with `*last` its handle (the walks' own, kept for the next entry of the
// same folder; -1 when the walk could not hand it over). A link below the
// destination is refused like a ".." part: an existing `link -> /elsewhere`
// must not carry the entry, or the folders made for it, out of the
// destination.
std::string MakeFolders(qm::platform::BeneathWalks& walks, const std::string& destination,
                        const StoredPath& stored, const std::string& name, int* last) {
  using qm::platform::BeneathResult;
  const BeneathResult walked = walks.WalkKept(destination, stored.folders, last);
  if (walked == BeneathResult::Link) ThrowQM(QM_MESSAGE, RefusedText(name));
  std::string folder = destination.empty() ? std::string(".") : destination;
  for (const std::string& component : stored.folders) folder = qm::platform::JoinPath(folder, component);
  return folder;
}

// Whether the output's name stands, a link included, in the walked folder
// (by its path when the walk could not hand the folder over).
bool NameTaken(int folder, const std::string& output, const std::string& name) {
  struct stat status;
  if (folder < 0) return qm::platform::PathExists(output);
  return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

void RestoreTimes(File& out, const EntryHeader& header, std::optional<bool>& restore) {
  if (!restore) restore = CQMRegistry().GetRestoreTime() != 0;
  // Linux lets a process set the last-write time but not the birth time.
  if (*restore) out.SetTimes(nullptr, &header.lastWrite);
}

}  // namespace

uint32_t CCryptProcessor::ParseEntryHeader(const uint8_t* bytes, size_t available, EntryHeader& header) {
  const uint32_t length = qm::engine::ParseEntryHeader(m_cipher, bytes, available, header);
  SetFlags(header.flags);
  return length;
}

uint32_t CCryptProcessor::ReadEntryHeader(File& in, EntryHeader& header) {
  const uint32_t length = qm::engine::ReadEntryHeader(m_cipher, in, header);
  SetFlags(header.flags);
  return length;
}

uint32_t CCryptProcessor::ReadEntryHeaderAt(File& in, int64_t entry, EntryHeader& header) {
  const uint32_t length = qm::engine::ReadEntryHeaderAt(m_cipher, in, entry, header);
  SetFlags(header.flags);
  return length;
}

std::string CCryptProcessor::ExtractTarget(File& in, const std::string& destinationFolder) {
  const int64_t entry = in.Position();
  if (entry < 0) ThrowQM(QM_READ_FAILED, in.Path());
  EntryHeader header;
  ReadEntryHeader(in, header);
  if (in.Seek(entry, SeekFrom::Begin) != entry) ThrowQM(QM_READ_FAILED, in.Path());
  const StoredPath stored = SplitStoredName(header.name);
  std::string path = destinationFolder;
  for (const std::string& folder : stored.folders) path = qm::platform::JoinPath(path, folder);
  return qm::platform::JoinPath(path, stored.fileName);
}

namespace {

// A whole small entry and its header in one read; more than the largest
// header in any case.
constexpr size_t kEntryWindow = 4096;
static_assert(kEntryWindow >= kMaxHeaderSize);

size_t ReadAt(File& in, uint8_t* bytes, size_t size, int64_t offset) {
  size_t available = 0;
  while (available < size) {
    const ssize_t got = ::pread(in.Fd(), bytes + available, size - available, off_t(offset + int64_t(available)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    available += size_t(got);
  }
  return available;
}

}  // namespace

uint32_t CCryptProcessor::OpenEntryData(File& in, const WalkedEntry* walked, EntryHeader& header,
                                        ChunksAhead& ahead) {
  ahead = {};
  if (!walked) {
    // The entry's offset is known: the header and checksum are read there.
    const int64_t entry = in.Position();
    if (entry < 0) ThrowQM(QM_READ_FAILED, in.Path());
    const uint32_t headerLength = ReadEntryHeaderAt(in, entry, header);
    if (header.totalLength < headerLength || !VerifyChecksumAt(in, entry, header.totalLength, m_progress))
      ThrowQM(QM_BAD_CHECKSUM);
    if (in.Seek(entry + headerLength, SeekFrom::Begin) != entry + headerLength)
      ThrowQM(QM_READ_FAILED, in.Path());
    return headerLength;
  }
  // The walk summed these very bytes through this handle in this run, and
  // the archive is held unshared since: summing them again finds nothing new.
  const int64_t entry = int64_t(walked->offset);
  if (m_entryWindow.size() < kEntryWindow) m_entryWindow.resize(kEntryWindow);
  const size_t available = ReadAt(in, m_entryWindow.data(), kEntryWindow, entry);
  const uint32_t headerLength = ParseEntryHeader(m_entryWindow.data(), available, header);
  if (header.totalLength < headerLength) ThrowQM(QM_BAD_CHECKSUM);
  const uint64_t chunks = header.totalLength - headerLength;
  const size_t read = available > headerLength ? available - headerLength : 0;
  ahead.bytes = m_entryWindow.data() + headerLength;
  ahead.length = uint32_t(std::min<uint64_t>(read, chunks));
  const int64_t rest = entry + int64_t(headerLength) + int64_t(ahead.length);
  if (ahead.length < chunks && in.Seek(rest, SeekFrom::Begin) != rest) ThrowQM(QM_READ_FAILED, in.Path());
  return headerLength;
}

bool CCryptProcessor::ExtractEntry(File& in, const std::string& destinationFolder, const WalkedEntry* walked) {
  EntryHeader header;
  ChunksAhead ahead;
  const uint32_t headerLength = OpenEntryData(in, walked, header, ahead);
  const StoredPath stored = SplitStoredName(header.name);

  int folder = -1;
  const std::string folderPath = MakeFolders(m_folders, destinationFolder, stored, header.name, &folder);
  std::string output = qm::platform::JoinPath(folderPath, stored.fileName);
  if (NameTaken(folder, output, stored.fileName) && !MayReplace(output, true)) return false;

  // The output is made inside the folder that was walked, through its
  // handle: a folder swapped for a link meanwhile cannot carry it out of
  // the destination. A name the user chose in Save As is taken as given.
  // The walks keep the handle open until this entry's output is done.
  const bool walkedName = folder >= 0 && output == qm::platform::JoinPath(folderPath, stored.fileName);
  TempOutput target = walkedName ? TempOutput(TempOutput::BorrowFolder{}, folder, folderPath, stored.fileName)
                                 : TempOutput(output);
  if (!target.IsOpen()) ThrowQM(QM_OUTPUT_FAILED, output);
  // The plain text is open to no one the encrypted file (or archive) was
  // closed to.
  target.LimitMode(walked ? walked->permissionBits : qm::platform::PermissionBits(in.Fd()));
  uint64_t written = 0;
  // The output is new and written from its start: held to the recorded
  // size, it never takes the zero fill of modes 1 and 2, and needs no cut.
  File& out = target.File();
  out.LimitWrites(header.sourceSize);
  // A failed write keeps what was written where no file stood, unless the
  // caller asked for it to go; a damaged entry or a cancel leaves nothing.
  const PartialOutput partial = RemoveIncomplete() ? PartialOutput::Removed : PartialOutput::Kept;
  WriteNamingRealOutput(target, partial, [&] {
    written = ReadChunks(in, out, m_cipher, m_compress, m_progress, header.totalLength - headerLength, ahead.bytes,
                         ahead.length);
  });
  // Fewer bytes than recorded would be padded with zeros: a damaged entry.
  if (written < header.sourceSize) ThrowQM(QM_BAD_CHECKSUM);
  RestoreTimes(out, header, m_restoreTime);
  if (!target.Commit()) ThrowQM(QM_OUTPUT_FAILED, output);
  OutputLanded(output);
  return true;
}

void CCryptProcessor::CheckEntry(File& in, const WalkedEntry* walked) {
  // The chunks go through the same reader as in extracting, so a chunk that
  // does not inflate or fit is found the way extracting finds it; the null
  // device is handed none of the bytes.
  if (!m_discard.IsOpen())
    m_discard = File::Open("/dev/null", qm::platform::Access::Write, qm::platform::Share::ReadWrite,
                           qm::platform::Disposition::OpenExisting);
  if (!m_discard.IsOpen()) ThrowQM(QM_OUTPUT_FAILED, "/dev/null");
  DecryptEntry(in, m_discard, walked, true);
}

void CCryptProcessor::DecryptEntryInto(File& in, File& out, const WalkedEntry* walked) {
  DecryptEntry(in, out, walked, false);
}

void CCryptProcessor::DecryptEntry(File& in, File& out, const WalkedEntry* walked, bool discard) {
  EntryHeader header;
  ChunksAhead ahead;
  const uint32_t headerLength = OpenEntryData(in, walked, header, ahead);
  SplitStoredName(header.name);
  // A stream cannot be cut at the recorded size afterwards: the zero fill
  // of modes 1 and 2 never reaches it.
  out.LimitWrites(discard ? 0 : header.sourceSize);
  const uint64_t written = ReadChunks(in, out, m_cipher, m_compress, m_progress, header.totalLength - headerLength,
                                     ahead.bytes, ahead.length);
  if (written < header.sourceSize) ThrowQM(QM_BAD_CHECKSUM);
}
