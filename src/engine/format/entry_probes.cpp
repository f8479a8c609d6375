/*
 * Reads single bytes of a file's first entry at fixed offsets, and checks a run of leading bytes
 * against the entry's layout, all before any key is known. ReadByteAt seeks and then reads, so it
 * moves the handle's position: ReadEntryFlags puts the position back, while ReadAlgModeOfFile
 * opens a handle of its own.
 */
#include "engine/format/entry_probes.h"

#include "engine/format/format_constants.h"
#include "frame/qm_exception.h"
#include "platform/file.h"

namespace qm::engine {

using platform::File;
using platform::SeekFrom;

namespace {

bool ReadByteAt(File& file, int64_t offset, uint8_t* value) {
  return file.Seek(offset, SeekFrom::Begin) == offset && file.ReadExact(value, 1);
}

}  // namespace

bool LeadIsEntry(const uint8_t* lead, size_t length) {
  // A null pointer, or fewer than kLeadBytes (7) bytes, is never taken as an entry.
  if (!lead || length < kLeadBytes || lead[kOffsetVersion] != kEntryVersion) return false;
  const uint8_t code = lead[kOffsetAlgMode];
  // Any flag bit other than the three known ones rejects the lead, and so does code 0.
  return (lead[kOffsetFlags] & ~(kFlagKeyBased | kFlagCompress | kFlagNameWithFolder)) == 0 && code >= 1 &&
         code <= kMaxAlgModeCode;
}

uint8_t ReadEntryFlags(File& file) {
  const int64_t position = file.Position();
  uint8_t flags = 0;
  const bool read = position >= 0 && ReadByteAt(file, kOffsetFlags, &flags);
  // The position is restored even after a failed read, before the throw.
  if (position >= 0) file.Seek(position, SeekFrom::Begin);
  if (!read) ThrowQM(QM_READ_FAILED, file.Path());
  return flags;
}

uint8_t ReadAlgModeOfFile(const std::string& path) {
  File file = File::Open(path, platform::Access::Read, platform::Share::ReadWrite,
                         platform::Disposition::OpenExisting);
  // An open failure is reported with QM_WRITE_FAILED here.
  if (!file.IsOpen()) ThrowQM(QM_WRITE_FAILED, path);
  uint8_t code = 0;
  if (!ReadByteAt(file, kOffsetAlgMode, &code)) ThrowQM(QM_READ_FAILED, path);
  return code;
}

}  // namespace qm::engine
