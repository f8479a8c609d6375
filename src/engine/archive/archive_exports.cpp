/*
 * C entry points for archive work. Each one builds a fresh CArchiveProcessor for the one call,
 * hooks any progress callback through a BlockSink, and runs one operation inside a GuardForm
 * wrapper tagged with its own number from 1 to 8. Null strings become empty text and null name
 * lists become an empty list before the processor sees them. ExportContent walks the entry headers
 * of an opened archive in order and writes one 288-byte record per entry into memory taken from
 * the caller's heap.
 */
#include "engine/archive/archive_exports.h"

#include <algorithm>
#include <cstring>

#include "engine/archive/archive_processor.h"
#include "engine/format/archive_scan.h"
#include "engine/format/entry_format.h"
#include "frame/call_frame.h"
#include "frame/qm_exception.h"
#include "platform/heap.h"

using qm::frame::GuardFormA;
using qm::platform::SeekFrom;
using namespace qm::engine;

namespace {

constexpr char kHeaderFailure[] = "Unhandled error: RAC: ReadFileHeader";
constexpr char kStoreFailure[] = "Unhandled error: RAC: memcpy";

// Null C strings become empty text, so the processor never receives a null pointer.
std::string Text(const char* text) { return text ? text : ""; }

const std::vector<std::string>& ListOf(const std::vector<std::string>* list) {
  // One shared, read-only empty list stands in for every null list pointer, so no copy or
  // allocation is made.
  static const std::vector<std::string> empty;
  return list ? *list : empty;
}

void PutFileTime(uint8_t* out, const FILETIME& time) {
  // The time goes out as its low half at `out` and its high half at out+4, 8 bytes in all.
  PutU32(out, time.dwLowDateTime);
  PutU32(out + 4, time.dwHighDateTime);
}

}  // namespace

namespace qm::engine {

void FillContentRecord(uint8_t* record, const EntryHeader& header, uint32_t offset) {
  // Zero-filling first supplies the name's terminator and leaves bytes 260-263 zero. Example: a
  // 300-character name copies 259 characters, and byte 259 stays zero.
  std::memset(record, 0, kContentRecordSize);
  const size_t nameLength = std::min<size_t>(header.name.size(), kRecordNameSize - 1);
  std::memcpy(record, header.name.data(), nameLength);
  PutU32(record + kRecordSizeOffset, header.sourceSize);
  PutU32(record + kRecordEntryOffset, offset);
  PutFileTime(record + kRecordCreationOffset, header.creation);
  PutFileTime(record + kRecordLastWriteOffset, header.lastWrite);
}

}  // namespace qm::engine

void CArchiveProcessor::ExportContent(QMHeap* heap, void** records, const std::string& archive,
                                      const void* material, uint8_t kind) {
  OpenArchive(archive, material, kind, 0, false);
  const int64_t size = m_archive.Size();
  // An archive whose size cannot be read fails as a header cut short does.
  if (size < 0) ThrowQM(QM_BAD_CHECKSUM);
  // The walk reads each header through the crypt engine that OpenArchive set up with this key.
  ArchiveWalk walk(m_archive, uint64_t(size), m_crypt.Engine());
  // `records` must have a slot for every entry; nothing here knows how many entries there are.
  for (size_t index = 0;; ++index) {
    try {
      if (!walk.Next()) break;
    } catch (CException* failure) {
      // A checksum mismatch keeps its own code; anything else in reading a
      // header is reported as the header read that failed.
      auto* qm = dynamic_cast<CQMException*>(failure);
      // `throw;` rethrows the same pointer, so the caller receives the original exception and must
      // free it.
      if (qm && qm->Code() == QM_BAD_CHECKSUM) throw;
      // The caught exception is deleted before the new one is raised; nothing else would free it
      // once it is replaced.
      failure->Delete();
      ThrowQM(QM_MESSAGE, kHeaderFailure);
    }
    // A null heap or array fails the same way as an allocation that returns null. Records written
    // before any failure stay in the caller's array and heap.
    auto* record = static_cast<uint8_t*>(heap && records ? QMHeapAlloc(heap, kContentRecordSize) : nullptr);
    if (!record) ThrowQM(QM_MESSAGE, kStoreFailure);
    // The entry offset is cut to its low 32 bits to fit the record field.
    FillContentRecord(record, walk.Header(), uint32_t(walk.Offset()));
    records[index] = record;
  }
}

extern "C" int ExportArchiveContent(QMHeap* heap, void** records, const char* archive, const void* material,
                                    int32_t kind) {
  return GuardFormA(1, [&] {
    CArchiveProcessor processor;
    // `kind` is narrowed to 8 bits, so a value above 255 keeps only its low byte.
    processor.ExportContent(heap, records, Text(archive), material, uint8_t(kind));
  });
}

extern "C" int AFTA(const char* archive, const char* baseFolder, const std::vector<std::string>* files,
                    const void* material, int32_t kind, QMProgress* progress, int32_t algMode, char* err,
                    uint32_t errSize) {
  // Only this entry point uses GuardFormB, which gets the caller's error buffer and its size.
  return qm::frame::GuardFormB(2, err, errSize, [&] {
    CArchiveProcessor processor;
    // The sink wraps the caller's progress pointer, and the processor reports through it; both
    // live only until the lambda returns.
    qm::progress::BlockSink sink(progress);
    processor.SetProgress(&sink);
    // `algMode` is narrowed to 8 bits, as `kind` is.
    processor.AddFiles(Text(archive), Text(baseFolder), ListOf(files), material, uint8_t(kind),
                       uint8_t(algMode));
  });
}

extern "C" int DAF(const char* archive, const char* destination, const void* material, int32_t kind,
                   QMProgress* progress) {
  return GuardFormA(3, [&] {
    CArchiveProcessor processor;
    qm::progress::BlockSink sink(progress);
    processor.SetProgress(&sink);
    processor.ExtractAll(Text(archive), Text(destination), material, uint8_t(kind));
  });
}

extern "C" int DSF(const char* archive, const std::vector<std::string>* names, const char* destination,
                   const void* material, int32_t kind, QMProgress* progress) {
  return GuardFormA(4, [&] {
    CArchiveProcessor processor;
    qm::progress::BlockSink sink(progress);
    processor.SetProgress(&sink);
    // A null name list arrives as an empty one.
    processor.ExtractSome(Text(archive), ListOf(names), Text(destination), material, uint8_t(kind));
  });
}

extern "C" int DELF(const char* archive, const std::vector<std::string>* names, const void* material,
                    int32_t kind, QMProgress* progress) {
  return GuardFormA(5, [&] {
    CArchiveProcessor processor;
    qm::progress::BlockSink sink(progress);
    processor.SetProgress(&sink);
    processor.RemoveSome(Text(archive), ListOf(names), material, uint8_t(kind));
  });
}

extern "C" int DRF(const char* archive, const std::vector<std::string>* names, const char* destination,
                   const void* material, int32_t kind, QMProgress* progress) {
  return GuardFormA(6, [&] {
    CArchiveProcessor processor;
    qm::progress::BlockSink sink(progress);
    processor.SetProgress(&sink);
    // Extraction and removal of the same names happen in one processor call with one key.
    processor.ExtractAndRemove(Text(archive), ListOf(names), Text(destination), material, uint8_t(kind));
  });
}

extern "C" int OF(const char* archive, const char* name, const char* tempPath, const void* material,
                  int32_t kind, QMProgress* progress) {
  return GuardFormA(7, [&] {
    CArchiveProcessor processor;
    qm::progress::BlockSink sink(progress);
    processor.SetProgress(&sink);
    processor.OpenEntry(Text(archive), Text(name), Text(tempPath), material, uint8_t(kind));
  });
}

extern "C" int REFR(const char* archive, const char* name, const char* source, const void* material,
                    int32_t kind, QMProgress* progress) {
  return GuardFormA(8, [&] {
    CArchiveProcessor processor;
    qm::progress::BlockSink sink(progress);
    processor.SetProgress(&sink);
    // The named entry is replaced from `source` using the caller's key material and kind.
    processor.ReplaceEntry(Text(archive), Text(name), Text(source), material, uint8_t(kind));
  });
}
