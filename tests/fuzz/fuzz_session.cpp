// The session key manager's messages from outside, both ways: the request
// parser the manager runs on what arrives at its socket, and the reply
// parser the library runs on the manager's answer (the first byte says
// which, and for a reply the request's op). What parses encodes again to
// the same bytes.
#include <cstring>

#include "fuzz_support.h"
#include "quick/session_protocol.h"

using namespace qm::quick;

namespace {

void Same(const uint8_t* encoded, size_t length, std::span<const uint8_t> bytes, const char* what) {
  if (length != bytes.size() || std::memcmp(encoded, bytes.data(), length) != 0)
    qmfuzz::Fail(std::string("a parsed ") + what + " does not encode to its own bytes");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qmfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  uint8_t out[kMaxMessage];
  if (data[0] % 4 == 0) {
    Request request;
    if (!ParseRequest(bytes, request)) return 0;
    const size_t length = request.op == Op::Write
                              ? EncodeWrite(out, request.kind, request.timeoutSeconds, request.block)
                              : EncodeRequest(out, request.op);
    // A stop request may carry any kind, which the parser does not keep.
    if (request.op == Op::Write && BlockLength(request.block) == 0) out[kHeaderSize] = bytes[kHeaderSize];
    Same(out, length, bytes, "request");
    return 0;
  }
  const Op op = Op(data[0] % 4);
  Reply reply;
  if (!ParseReply(bytes, op, reply)) return 0;
  size_t length = 0;
  if (reply.status != ReplyStatus::Ok || op == Op::Write)
    length = EncodeBareReply(out, reply.status);
  else if (op == Op::Status)
    length = EncodeStatusReply(out, reply.kind, reply.remainingSeconds);
  else
    length = EncodeReadReply(out, reply.kind, reply.block);
  Same(out, length, bytes, "reply");
  return 0;
}
