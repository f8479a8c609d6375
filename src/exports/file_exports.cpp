// Ordinals 30-32: string and single-file encryption. Each runs its operation
// inside its guard and throws again what the operation caught, so that the
// guard reports it as it always did (message box kinds, the last system
// error line).
#include "exports/export_table.h"
#include "operations/file_operations.h"
#include "progress/sink.h"
#include "qmprocs/qmprocs.h"

namespace {

using qm::ops::Direction;

// Shared by string encryption and decryption: only the direction and the policy passed in differ
// between the two exports.
int RunString(const qm::frame::GuardPolicy& policy, Direction direction, const uint8_t* input,
              int32_t inputLength, uint8_t* output, uint32_t* outputLength, const void* material,
              int32_t kind, int32_t algMode, QMProgress* progress, char* err, uint32_t errSize) {
  // Declared in this scope, so the sink outlives the guarded call that reads it through
  // request.progress.
  qm::progress::BlockSink sink(progress);
  qm::ops::StringRequest request;
  request.direction = direction;
  request.input = input;
  request.inputLength = inputLength;
  request.output = output;
  request.outputLength = outputLength;
  request.algMode = algMode;
  request.progress = &sink;
  // Only the low byte of `kind` picks the key kind: 0x101 becomes kind 1. The material is
  // borrowed, so it must stay valid until the call returns.
  request.key.Borrow(qm::crypto::KeyKind(uint8_t(kind)), material);
  // The export returns GuardFormB's result. Rethrow throws again inside the lambda what the
  // transform caught, so the guard reports it.
  return qm::frame::GuardFormB(policy, err, errSize,
                               [&] { qm::ops::TransformString(request).Rethrow(); });
}

}  // namespace

extern "C" int QMEncryptString(const uint8_t* input, int32_t inputLength, uint8_t* output,
                               uint32_t* outputLength, const void* material, int32_t kind,
                               int32_t algMode, QMProgress* progress, char* err, uint32_t errSize) {
  // PolicyOf looks the row up once, on the first call, and keeps the reference.
  return RunString(qm::exports::PolicyOf<&QMEncryptString>(), Direction::Encrypt, input,
                   inputLength, output, outputLength, material, kind, algMode, progress, err,
                   errSize);
}

extern "C" int QMDecryptString(const uint8_t* input, int32_t inputLength, uint8_t* output,
                               uint32_t* outputLength, const void* material, int32_t kind,
                               int32_t algMode, QMProgress* progress, char* err, uint32_t errSize) {
  return RunString(qm::exports::PolicyOf<&QMDecryptString>(), Direction::Decrypt, input,
                   inputLength, output, outputLength, material, kind, algMode, progress, err,
                   errSize);
}

// Unlike RunString, this export builds the sink and the request inside the guard lambda.
extern "C" int QMEncryptFile(const char* source, const char* destination, const void* material,
                             int32_t kind, int32_t algMode, QMProgress* progress, char* err,
                             uint32_t errSize) {
  return qm::frame::GuardFormB(qm::exports::PolicyOf<&QMEncryptFile>(), err, errSize, [&] {
    qm::progress::BlockSink sink(progress);
    qm::ops::EncryptFileRequest request;
    request.source = source;
    request.destination = destination;
    // The mode is narrowed to one byte here: 258 becomes 2.
    request.algMode = uint8_t(algMode);
    request.progress = &sink;
    request.key.Borrow(qm::crypto::KeyKind(uint8_t(kind)), material);
    // As with strings, the outcome's failure is thrown again so that the guard handles it.
    qm::ops::EncryptFileTo(request).Rethrow();
  });
}
