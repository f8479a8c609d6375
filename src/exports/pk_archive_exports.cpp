// The public-key archive exports, ordinals 28 and 29. A failure while
// adding the files is shown and the export still returns 1; a decryption
// that the user cancelled returns 1 too, and one for which the user holds no
// private key says so first.
#include "exports/export_table.h"
#include "frame/call_frame.h"
#include "frame/qm_exception.h"
#include "operations/pk_archive_ops.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "progress/sink.h"
#include "pubkey/pubkey_exports.h"

using namespace qm::ops;

int QMCreatePKArchive(const char* archive, const CStringArray* files, const CSymKey* archiveKey,
                      const CPublicKey* recipient, QMProgress* progress, char* err, uint32_t errSize) {
  return qm::frame::GuardFormB(qm::exports::PolicyOf<&QMCreatePKArchive>(), err, errSize, [&] {
    qm::progress::BlockSink sink(progress);
    PKArchiveCreateRequest request;
    request.archive = archive ? archive : "";
    if (files) request.files = *files;
    request.archiveKey = archiveKey;
    request.recipient = recipient;
    request.progress = &sink;
    PKArchiveCreateOutcome outcome = CreatePKArchive(request);
    if (outcome.adding) {
      outcome.adding->ReportError(MB_OK);
      outcome.adding.reset();
    }
    outcome.Rethrow();
  });
}

int QMDecryptPKArchive(const char* archive, QMProgress* progress, char* err, uint32_t errSize) {
  return qm::frame::GuardFormB(qm::exports::PolicyOf<&QMDecryptPKArchive>(), err, errSize, [&] {
    qm::progress::BlockSink sink(progress);
    PKArchiveDecryptRequest request;
    request.archive = archive ? archive : "";
    request.questions = ExportedPKArchiveQuestions();
    request.progress = &sink;
    PKArchiveDecryptOutcome outcome = DecryptPKArchive(request);
    if (outcome.status == Status::Refused && outcome.end == qm::pubkey::PKDecryptEnd::NoPrivateKey)
      qm::platform::Ui().MessageBox(nullptr, outcome.Message(), qmmisc::szAppName, MB_OK);
    outcome.Rethrow();
  });
}
