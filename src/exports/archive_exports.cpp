// The archive exports, ordinals 1-8: each builds a request, runs the
// operation and reports its outcome as these exports always have. A failure
// in the work on the entries is shown and the export still returns 1; one in
// opening the archive goes to the export's guard, as do code 57 (passed on
// by 5 and 6) and every CQMException of ordinal 1.
#include <string>
#include <vector>

#include "engine/archive/archive_records.h"
#include "engine/format/entry_format.h"
#include "exports/export_table.h"
#include "frame/call_frame.h"
#include "frame/qm_exception.h"
#include "operations/archive_ops.h"
#include "platform/heap.h"
#include "platform/ui_port.h"
#include "progress/sink.h"
#include "qmprocs/qmprocs.h"

namespace {

using namespace qm::ops;

constexpr char kStoreFailure[] = "Unhandled error: RAC: memcpy";
constexpr char kUnknownName[] = "Unrecoverable error #6";
constexpr char kUnknownNameCaption[] = "Error";

std::string Text(const char* text) { return text ? text : ""; }

std::vector<std::string> ListOf(const std::vector<std::string>* list) { return list ? *list : std::vector<std::string>(); }

void Prepare(ArchiveRequest& request, const char* archive, const void* material, int32_t kind,
             qm::progress::Sink* progress) {
  request.archive = Text(archive);
  request.key.Borrow(qm::crypto::KeyKind(uint8_t(kind)), material);
  request.progress = progress;
}

// Shows what the work on the entries ran into and lets the export succeed;
// passes everything else to the guard. Code 57 (a removal emptied the archive,
// which is deleted) is not shown: the guards of 5 and 6 pass it on unchanged,
// so the caller learns that the archive is gone and says "Archive is empty."
// itself; a box here as well would tell the user twice.
void Report(ArchiveOutcome outcome) {
  if (outcome.Ok()) return;
  const bool shown = outcome.stage == ArchiveStage::Entries && outcome.code != QM_ARCHIVE_EMPTY && !outcome.other;
  if (!shown) outcome.Rethrow();
  if (outcome.failure) {
    outcome.failure->ReportError(MB_OK);
    return;
  }
  // A name the archive does not hold.
  qm::platform::Ui().MessageBox(nullptr, kUnknownName, kUnknownNameCaption, MB_ICONERROR);
}

}  // namespace

extern "C" int ExportArchiveContent(QMHeap* heap, void** records, const char* archive, const void* material,
                                    int32_t kind) {
  return qm::frame::GuardFormA(qm::exports::PolicyOf<&ExportArchiveContent>(), [&] {
    ArchiveContentRequest request;
    Prepare(request, archive, material, kind, nullptr);
    size_t index = 0;
    request.onEntry = [&](const ArchiveEntryFacts& facts) {
      auto* record =
          static_cast<uint8_t*>(heap && records ? QMHeapAlloc(heap, qm::engine::kContentRecordSize) : nullptr);
      if (!record) ThrowQM(QM_MESSAGE, kStoreFailure);
      qm::engine::EntryHeader header;
      header.name = facts.name;
      header.sourceSize = facts.size;
      header.creation = facts.creation;
      header.lastWrite = facts.lastWrite;
      qm::engine::FillContentRecord(record, header, facts.offset);
      records[index++] = record;
    };
    ArchiveContent(request).Rethrow();
  });
}

extern "C" int AFTA(const char* archive, const char* baseFolder, const std::vector<std::string>* files,
                    const void* material, int32_t kind, QMProgress* progress, int32_t algMode, char* err,
                    uint32_t errSize) {
  return qm::frame::GuardFormB(qm::exports::PolicyOf<&AFTA>(), err, errSize, [&] {
    qm::progress::BlockSink sink(progress);
    AddToArchiveRequest request;
    Prepare(request, archive, material, kind, &sink);
    request.baseFolder = Text(baseFolder);
    request.files = ListOf(files);
    request.code = uint8_t(algMode);
    // Code 0 names no cipher for a new archive: it must exist already.
    request.mustExist = uint8_t(algMode) == 0;
    // Adding through the export never wipes what it adds.
    request.wipeOriginals = false;
    Report(AddToArchive(request));
  });
}

extern "C" int DAF(const char* archive, const char* destination, const void* material, int32_t kind,
                   QMProgress* progress) {
  return qm::frame::GuardFormA(qm::exports::PolicyOf<&DAF>(), [&] {
    qm::progress::BlockSink sink(progress);
    ExtractRequest request;
    Prepare(request, archive, material, kind, &sink);
    request.all = true;
    request.destination = Text(destination);
    Report(ExtractFromArchive(request));
  });
}

extern "C" int DSF(const char* archive, const std::vector<std::string>* names, const char* destination,
                   const void* material, int32_t kind, QMProgress* progress) {
  return qm::frame::GuardFormA(qm::exports::PolicyOf<&DSF>(), [&] {
    qm::progress::BlockSink sink(progress);
    ExtractRequest request;
    Prepare(request, archive, material, kind, &sink);
    request.names = ListOf(names);
    request.destination = Text(destination);
    Report(ExtractFromArchive(request));
  });
}

extern "C" int DELF(const char* archive, const std::vector<std::string>* names, const void* material,
                    int32_t kind, QMProgress* progress) {
  return qm::frame::GuardFormA(qm::exports::PolicyOf<&DELF>(), [&] {
    qm::progress::BlockSink sink(progress);
    RemoveRequest request;
    Prepare(request, archive, material, kind, &sink);
    request.names = ListOf(names);
    Report(RemoveFromArchive(request));
  });
}

extern "C" int DRF(const char* archive, const std::vector<std::string>* names, const char* destination,
                   const void* material, int32_t kind, QMProgress* progress) {
  return qm::frame::GuardFormA(qm::exports::PolicyOf<&DRF>(), [&] {
    qm::progress::BlockSink sink(progress);
    RemoveRequest request;
    Prepare(request, archive, material, kind, &sink);
    request.names = ListOf(names);
    request.extractFirst = true;
    request.destination = Text(destination);
    Report(RemoveFromArchive(request));
  });
}

extern "C" int OF(const char* archive, const char* name, const char* tempPath, const void* material,
                  int32_t kind, QMProgress* progress) {
  return qm::frame::GuardFormA(qm::exports::PolicyOf<&OF>(), [&] {
    qm::progress::BlockSink sink(progress);
    OpenEntryRequest request;
    Prepare(request, archive, material, kind, &sink);
    request.name = Text(name);
    request.tempPath = Text(tempPath);
    Report(OpenArchiveEntry(request));
  });
}

extern "C" int REFR(const char* archive, const char* name, const char* source, const void* material,
                    int32_t kind, QMProgress* progress) {
  return qm::frame::GuardFormA(qm::exports::PolicyOf<&REFR>(), [&] {
    qm::progress::BlockSink sink(progress);
    ReplaceEntryRequest request;
    Prepare(request, archive, material, kind, &sink);
    request.name = Text(name);
    request.source = Text(source);
    Report(ReplaceArchiveEntry(request));
  });
}
