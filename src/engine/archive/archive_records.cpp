#include "engine/archive/archive_records.h"

#include <algorithm>
#include <cstring>

#include "engine/archive/archive_processor.h"
#include "engine/format/archive_scan.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"

using qm::platform::SeekFrom;
using namespace qm::engine;

namespace {

constexpr char kHeaderFailure[] = "Unhandled error: RAC: ReadFileHeader";

void PutFileTime(uint8_t* out, const FILETIME& time) {
  PutU32(out, time.dwLowDateTime);
  PutU32(out + 4, time.dwHighDateTime);
}

}  // namespace

namespace qm::engine {

void FillContentRecord(uint8_t* record, const EntryHeader& header, uint32_t offset) {
  std::memset(record, 0, kContentRecordSize);
  const size_t nameLength = std::min<size_t>(header.name.size(), kRecordNameSize - 1);
  std::memcpy(record, header.name.data(), nameLength);
  PutU32(record + kRecordSizeOffset, header.sourceSize);
  PutU32(record + kRecordEntryOffset, offset);
  PutFileTime(record + kRecordCreationOffset, header.creation);
  PutFileTime(record + kRecordLastWriteOffset, header.lastWrite);
}

}  // namespace qm::engine

void CArchiveProcessor::WalkContent(const std::string& archive, const void* material, uint8_t kind,
                                    const EntryVisitor& onEntry) {
  OpenArchive(archive, material, kind, 0, false);
  const int64_t size = m_archive.Size();
  // An archive whose size cannot be read fails as a header cut short does.
  if (size < 0) ThrowQM(QM_BAD_CHECKSUM);
  ArchiveWalk walk(m_archive, uint64_t(size), m_crypt.Cipher());
  for (;;) {
    try {
      if (!walk.Next()) break;
    } catch (CException* failure) {
      // A checksum mismatch keeps its own code; anything else in reading a
      // header is reported as the header read that failed.
      auto* qm = dynamic_cast<CQMException*>(failure);
      if (qm && qm->Code() == QM_BAD_CHECKSUM) throw;
      failure->Delete();
      ThrowQM(QM_MESSAGE, kHeaderFailure);
    }
    onEntry(walk.Header(), uint32_t(walk.Offset()));
  }
}
