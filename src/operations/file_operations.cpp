/*
 * Runs the user-level operations by building an engine processor for each request, setting it up
 * in a fixed order and running it inside Attempt, so anything thrown comes back as an Outcome.
 * EncryptFiles and EncryptIntoArchive share Encrypt, which differs only in the name flag and the
 * default target. DecryptFiles connects the request's key question, its existing-output rule,
 * check-only mode and stream output to a decrypt processor. A stream output is decrypted twice:
 * first as a check, then into the stream.
 */
#include "operations/file_operations.h"

#include <stdexcept>

#include "config/qm_registry.h"
#include "engine/files/decrypt_processor.h"
#include "engine/files/encrypt_processor.h"
#include "engine/files/string_crypt.h"
#include "engine/format/piece_buffers.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "progress/sink.h"

namespace qm::ops {

namespace {

// The setting-up of an encrypt run in its order: the sources, the settings,
// the front end's choices, the cipher, the key, the entry flags.
Outcome Encrypt(EncryptRequest& request, bool intoArchive) {
  // Files one after another reuse the chunk buffers of the one before.
  engine::PieceBufferRun buffers;
  CEncryptProcessor processor;
  // Returning early from the lambda leaves the outcome exactly as it was set just before.
  return Attempt([&](Outcome& outcome) {
    if (request.sourceStream >= 0) {
      // A stream source must stand alone, so an archive or several paths is a logic error; the
      // throw happens inside Attempt.
      if (intoArchive || request.paths.size() != 1) throw std::logic_error("a stream is one source of its own");
      processor.AddStream(request.paths.front(), request.sourceStream);
    }
    // The loop condition skips gathering paths when a stream is the source.
    for (size_t i = 0; request.sourceStream < 0 && i < request.paths.size(); ++i) {
      const std::string& path = request.paths[i];
      const std::string root = i < request.roots.size() ? request.roots[i] : std::string();
      // A non-zero result means the file was added; zero refuses the whole run, naming that path.
      if (processor.AddFile(path, root, 0) != 0) continue;
      outcome.status = Status::Refused;
      outcome.code = QM_OPEN_FAILED;
      outcome.subject = path;
      return;
    }
    CCryptProcessor& crypt = processor.Crypt();
    // Settings are loaded before `prepare`, and the request's choices are applied after it, so
    // anything the front end fills in overrides the settings.
    crypt.LoadSettings();
    const SourceSummary sources{unsigned(processor.GetFileCount()), processor.GetTotalSize()};
    if (request.prepare && !request.prepare(sources, request)) {
      outcome.status = Status::Cancelled;
      return;
    }
    if (request.algMode != 0) crypt.SetAlgMode(request.algMode);
    // When `compress` is unset, the processor's value from LoadSettings applies.
    const bool compress = request.compress.value_or(crypt.Compress());
    // An explicit choice compresses every file or none.
    if (request.compress) crypt.SetOnlyCompressible(false);
    // Encryption asks for a fresh salt; ApplyKey keeps the file's salt instead.
    crypt.UseKeyMaterial(request.key.Pointer(), request.key.KindByte(), CCryptProcessor::Salt::Fresh);
    // KeyBased is read after UseKeyMaterial, so the flag follows the key just set.
    crypt.SetFlags(uint8_t((crypt.KeyBased() ? CCryptProcessor::kFlagKeyBased : 0) |
                           (compress ? CCryptProcessor::kFlagCompress : 0) |
                           (intoArchive ? CCryptProcessor::kFlagNameWithFolder : 0)));
    progress::SetRange(request.progress, sources.totalSize);
    processor.SetProgress(request.progress);
    processor.SetWipeOriginal(request.wipeOriginals.value_or(CQMRegistry().GetWipeOriginal() != 0));
    struct Count {
      const CEncryptProcessor& processor;
      Outcome& outcome;
      // The destructor copies the written and kept counts into the outcome however the lambda
      // ends, including the throws from Run and ThrowQM below.
      ~Count() {
        outcome.done = processor.Written();
        outcome.skipped = processor.Kept();
      }
    } count{processor, outcome};
    std::string target = request.output;
    // A default target is made only for a single source outside an archive, for example the
    // source's path with the encrypted-file extension appended.
    if (target.empty() && !intoArchive && sources.files == 1)
      target = qmmisc::WithKindExtension(request.paths.front(), qmmisc::kEncryptedFile, qmmisc::ExtensionUse::Append);
    OutputPolicy policy(request.existing, intoArchive);
    // Every output is judged before anything is written; a refusal cancels the run with nothing
    // done.
    if (!policy.BeforeRun(processor.Outputs(target))) {
      outcome.status = Status::Cancelled;
      return;
    }
    crypt.SetOutputGate(policy.Gate());
    crypt.SetSystemPathLimits(request.systemPathLimits);
    processor.Run(target);
    // LeftOut holds sources kept out because their names clash with another's in case only; they
    // are listed in a message thrown after the run.
    if (processor.LeftOut().empty()) return;
    std::string text = "Not archived, because another file's name differs from its name only in case:";
    for (const std::string& source : processor.LeftOut()) text += "\n" + source;
    ThrowQM(QM_MESSAGE, text);
  });
}

// The key the question gave, set on the processor as the first file needs it.
void ApplyKey(CCryptProcessor& processor, const KeyMaterial& key) {
  // Keep reuses the salt stored in the file being decrypted.
  processor.UseKeyMaterial(key.Pointer(), key.KindByte(), CCryptProcessor::Salt::Keep);
}

}  // namespace

Outcome EncryptFiles(EncryptRequest& request) { return Encrypt(request, false); }

Outcome EncryptIntoArchive(EncryptRequest& request) { return Encrypt(request, true); }

Outcome EncryptFileTo(EncryptFileRequest& request) {
  return Attempt([&] {
    CCryptProcessor processor;
    processor.SetProgress(request.progress);
    processor.EncryptFileTo(request.source, request.destination, request.key.Pointer(),
                            request.key.KindByte(), request.algMode);
    });
}

Outcome DecryptFiles(DecryptRequest& request) {
  engine::PieceBufferRun buffers;
  CDecryptProcessor processor;
  if (request.askKey) {
    processor.SetKeyQuestion([&request, &processor](CCryptProcessor& crypt, bool keyBased, const std::string& first) {
      // With kKeyTries at 3, tries 1 and 2 check the key and may ask again; the third returns true
      // unchecked, so the run reports it.
      for (unsigned tries = 1;; ++tries) {
        KeyMaterial key;
        if (!request.askKey(keyBased, first, key)) return false;
        ApplyKey(crypt, key);
        // The last try, and any failure but a wrong key, is the run's to report.
        if (!request.askAgain || tries == kKeyTries) return true;
        // The check runs under Attempt, so a failure becomes a code instead of escaping the
        // callback.
        const Outcome check = Attempt([&] { processor.CheckKeyOn(first); });
        // Only a wrong password or key leads to asking again; any other failure is left for the
        // run to report.
        if (check.code != QM_INVALID_PASSWORD && check.code != QM_INVALID_KEY) return true;
        platform::Ui().MessageBox(nullptr, check.Message(), qmmisc::szAppName, MB_OK | MB_ICONWARNING);
      }
    });
  }
  processor.SetRunSink(request.progress);
  processor.SetRunView(request.view);
  processor.SetDestination(request.destination);
  OutputPolicy policy(request.existing);
  // Working out every output needs each file's header: done only for a
  // front end that asks about them all before the run.
  // A stream writes no file, so no name of the run can be taken.
  if (request.existing.beforeRun && policy.Rule() == ExistingRule::Ask && request.outputStream < 0)
    processor.SetOutputCheck([&policy](const std::vector<std::string>& outputs) { return policy.BeforeRun(outputs); });
  processor.SetOutputGate(policy.Gate());
  processor.SetCheckOnly(request.checkOnly);
  processor.SetRemoveIncomplete(request.removeIncomplete);
  platform::File stream;
  if (request.outputStream >= 0) {
    // The descriptor is adopted, and the first pass only checks, so nothing from a file that fails
    // reaches the stream.
    stream = platform::File::Adopt(request.outputStream, "standard output");
    processor.SetCheckOnly(true);
  }
  return Attempt([&](Outcome& outcome) {
    using End = CDecryptProcessor::RunEnd;
    CDecryptProcessor::RunReport report = processor.DecryptFiles(request.paths);
    if (stream.IsOpen() && report.end == End::Done) {
      // The same file again, now into the stream, with the key it took.
      processor.SetCheckOnly(false);
      processor.SetOutputStream(&stream);
      // The second pass keeps the key already set on the processor, because the replacement
      // question asks nothing and answers true.
      processor.SetKeyQuestion([](CCryptProcessor&, bool, const std::string&) { return true; });
      report = processor.DecryptFiles(request.paths);
    }
    outcome.done = report.done;
    switch (report.end) {
      case End::Done: break;
      case End::Refused: outcome.status = Status::Refused; break;
      case End::Cancelled: outcome.status = Status::Cancelled; break;
      case End::Failed: outcome.status = Status::Failed; break;
    }
    // Only Refused and Failed count as already shown to the user through the UI port.
    outcome.reported = report.end == End::Refused || report.end == End::Failed;
  });
}

Outcome TransformString(StringRequest& request) {
  CCryptProcessor processor;
  processor.SetProgress(request.progress);
  return Attempt([&] {
    engine::TransformString(processor,
                            request.direction == Direction::Encrypt ? engine::StringDirection::Encrypt
                                                                    : engine::StringDirection::Decrypt,
                            request.input, request.inputLength, request.output, request.outputLength,
                            request.key.Pointer(), request.key.KindByte(), request.algMode);
  });
}

}  // namespace qm::ops
