/*
 * Recovers what it can from one damaged encrypted file into a ".partial" file beside it, but only
 * after the given key checks out against the file. SalvageFile opens the file, sets the cipher
 * from its header, verifies the key or passphrase, applies the existing-output rule and lets the
 * processor salvage the entry. It then copies the salvaged counts into the report and turns them
 * into Done, Skipped, or Failed with a text saying how much was kept.
 */
#include "operations/file_salvage.h"

#include <strings.h>

#include "engine/files/crypt_processor.h"
#include "engine/format/entry_format.h"
#include "engine/format/entry_probes.h"
#include "frame/qm_exception.h"
#include "platform/file.h"

namespace qm::ops {

std::string PartialPathFor(const std::string& path) {
  constexpr const char* kEncrypted = ".qmp";
  std::string stem = path;
  const size_t length = std::char_traits<char>::length(kEncrypted);
  // The suffix is matched without regard to case, so "Report.QMP" gives "Report.partial", while
  // ".qmp" alone stays whole and gives ".qmp.partial".
  if (stem.size() > length && ::strcasecmp(stem.c_str() + stem.size() - length, kEncrypted) == 0)
    stem.resize(stem.size() - length);
  return stem + ".partial";
}

Outcome SalvageFile(const SalvageFileRequest& request, FileSalvageReport& report) {
  report = FileSalvageReport{};
  report.output = PartialPathFor(request.path);
  CCryptProcessor::SalvagedPieces kept;
  bool refused = false;
  Outcome outcome = Attempt([&] {
    using platform::File;
    File file = File::Open(request.path, platform::Access::Read, platform::Share::Read,
                           platform::Disposition::OpenExisting);
    if (!file.IsOpen()) ThrowQM(QM_OPEN_FAILED, request.path);
    CCryptProcessor crypt;
    crypt.SetProgress(request.progress);
    // The cipher comes from the file's own header before the key material is applied.
    crypt.SetAlgMode(engine::ReadAlgModeOfFile(request.path));
    crypt.UseKeyMaterial(request.key.Pointer(), request.key.KindByte(), CCryptProcessor::Salt::Keep);
    // The entry's flags byte chooses between the key check and the passphrase check; a wrong
    // secret throws inside Attempt.
    if (engine::ReadEntryFlags(file) & CCryptProcessor::kFlagKeyBased) {
      if (!crypt.VerifyKey(file, nullptr, 0)) ThrowQM(QM_INVALID_KEY);
    } else if (!crypt.VerifyPassword(file, crypt.Passphrase())) {
      ThrowQM(QM_INVALID_PASSWORD);
    }
    OutputPolicy policy(request.existing);
    crypt.SetOutputGate(policy.Gate());
    // A refusal is recorded rather than thrown, and becomes Cancelled only if everything else
    // succeeded.
    refused = !policy.BeforeRun({report.output});
    if (!refused) kept = crypt.SalvageEntry(file, report.output);
  });
  if (outcome.Ok() && refused) outcome.status = Status::Cancelled;
  // On failure the report holds only the output path.
  if (!outcome.Ok()) return outcome;
  report.written = kept.written;
  report.bytes = kept.bytes;
  report.pieces = kept.pieces;
  report.expected = kept.expected;
  report.checked = kept.checked;
  if (kept.whole && kept.written) {
    outcome.done = 1;
    return outcome;
  }
  // Bytes were recovered but nothing was written, which counts as skipped.
  if (!kept.written && kept.bytes > 0) {
    outcome.skipped = 1;
    return outcome;
  }
  outcome.status = Status::Failed;
  outcome.code = QM_BAD_CHECKSUM;
  // The failure text depends on the counts: nothing kept, every expected piece kept with a
  // checksum mismatch, or only part kept.
  if (kept.bytes == 0) {
    outcome.text = "The file is damaged before the end of its first piece: nothing could be kept.";
  } else if (kept.pieces >= kept.expected) {
    outcome.text = "The file's checksum does not match: all " + std::to_string(kept.pieces) + " pieces (" +
                   std::to_string(kept.bytes) + " bytes) were kept.";
    if (!kept.checked)
      outcome.text += " Its data is stored without a check of its own, so the damage may lie in what was kept.";
  } else {
    outcome.text = "The file is damaged: " + std::to_string(kept.pieces) + " of " + std::to_string(kept.expected) +
                   " pieces (" + std::to_string(kept.bytes) + " bytes) were kept, the rest is lost.";
    if (!kept.checked)
      outcome.text += " Its data is stored without a check of its own, so the damage may lie in what was kept.";
  }
  return outcome;
}

}  // namespace qm::ops
