// Ordinals 30-32: string and single-file encryption.
#include "engine/files/crypt_processor.h"
#include "engine/files/string_crypt.h"
#include "exports/export_table.h"
#include "progress/sink.h"
#include "qmprocs/qmprocs.h"

namespace {

using qm::engine::StringDirection;

int RunString(const qm::frame::GuardPolicy& policy, StringDirection direction, const uint8_t* input,
              int32_t inputLength, uint8_t* output, uint32_t* outputLength, const void* material,
              int32_t kind, int32_t algMode, QMProgress* progress, char* err, uint32_t errSize) {
  CCryptProcessor processor;
  qm::progress::BlockSink sink(progress);
  processor.SetProgress(&sink);
  return qm::frame::GuardFormB(policy, err, errSize, [&] {
    TransformString(processor, direction, input, inputLength, output, outputLength, material, kind,
                    algMode);
  });
}

}  // namespace

extern "C" int QMEncryptString(const uint8_t* input, int32_t inputLength, uint8_t* output,
                               uint32_t* outputLength, const void* material, int32_t kind,
                               int32_t algMode, QMProgress* progress, char* err, uint32_t errSize) {
  return RunString(qm::exports::PolicyOf<&QMEncryptString>(), StringDirection::Encrypt, input,
                   inputLength, output, outputLength, material, kind, algMode, progress, err,
                   errSize);
}

extern "C" int QMDecryptString(const uint8_t* input, int32_t inputLength, uint8_t* output,
                               uint32_t* outputLength, const void* material, int32_t kind,
                               int32_t algMode, QMProgress* progress, char* err, uint32_t errSize) {
  return RunString(qm::exports::PolicyOf<&QMDecryptString>(), StringDirection::Decrypt, input,
                   inputLength, output, outputLength, material, kind, algMode, progress, err,
                   errSize);
}

extern "C" int QMEncryptFile(const char* source, const char* destination, const void* material,
                             int32_t kind, int32_t algMode, QMProgress* progress, char* err,
                             uint32_t errSize) {
  return qm::frame::GuardFormB(qm::exports::PolicyOf<&QMEncryptFile>(), err, errSize, [&] {
    CCryptProcessor processor;
    qm::progress::BlockSink sink(progress);
    processor.SetProgress(&sink);
    processor.EncryptFileTo(source, destination, material, uint8_t(kind), uint8_t(algMode));
  });
}
