/*
 * Reads and writes the framed messages of the session protocol. Each parser passes raw bytes to
 * SplitHeader, which checks the fixed 8-byte header, and then checks the payload's exact size and
 * its kind byte for the op at hand before it fills a Request or Reply. The encoders write the
 * payload first at out + kHeaderSize and finish with PutHeader, which stamps the magic, version,
 * code and length and returns the total size. A parsed block points into the caller's bytes, so
 * those bytes must outlive the result. No state is kept between calls.
 */
#include "quick/session_protocol.h"

#include <cstring>

namespace qm::quick {

namespace {

// Payload sizes by op: a status reply is 1 + 4 = 5 bytes, a read reply 1 + 328 = 329, and a write
// request 1 + 4 + 328 = 333, so the largest message is 8 + 333 = 341 bytes.
constexpr size_t kStatusPayload = 1 + 4;
constexpr size_t kReadPayload = 1 + kBlockSize;
constexpr size_t kWritePayload = 1 + 4 + kBlockSize;

// Little-endian: the bytes 04 03 02 01 give 0x01020304, and Put32 writes the same order back.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Checks magic, version and the payload length against the bytes there are;
// returns the code byte and the payload.
bool SplitHeader(std::span<const uint8_t> bytes, uint8_t& code, std::span<const uint8_t>& payload) {
  // Anything shorter than the 8-byte header or longer than the largest message (341 bytes) is
  // refused before any byte is read.
  if (bytes.size() < kHeaderSize || bytes.size() > kMaxMessage) return false;
  if (std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) return false;
  if (bytes[4] != kProtocolVersion) return false;
  code = bytes[5];
  // The length is u16 LE, so the bytes 0x4D 0x01 give 333. A write request must therefore be
  // exactly 341 bytes long, and a message with trailing or missing bytes is refused.
  const size_t length = size_t(bytes[6]) | size_t(bytes[7]) << 8;
  if (length != bytes.size() - kHeaderSize) return false;
  payload = bytes.subspan(kHeaderSize);
  return true;
}

// The header goes in last, after the caller has written the payload. The returned size is header
// plus payload, for example 8 + 5 = 13 for a status reply.
size_t PutHeader(uint8_t* out, uint8_t code, size_t payload) {
  std::memcpy(out, kMagic.data(), kMagic.size());
  out[4] = kProtocolVersion;
  out[5] = code;
  out[6] = uint8_t(payload);
  out[7] = uint8_t(payload >> 8);
  return kHeaderSize + payload;
}

// Only Key and Passphrase count: None and any other byte are refused wherever a real secret is
// needed.
bool KnownKind(uint8_t kind) { return kind == uint8_t(SecretKind::Key) || kind == uint8_t(SecretKind::Passphrase); }

// A block that a holder may keep: its length fits the secret, and a
// passphrase leaves room for its zero byte.
bool BlockFits(SecretKind kind, const uint8_t* block) {
  const uint16_t length = BlockLength(block);
  // A key may be up to 310 bytes and a passphrase up to 309, so a passphrase whose length word
  // says 310 is refused.
  return length <= (kind == SecretKind::Passphrase ? kMaxPassphrase : kSecretSize);
}

}  // namespace

bool ParseRequest(std::span<const uint8_t> bytes, Request& request) {
  uint8_t code = 0;
  std::span<const uint8_t> payload;
  if (!SplitHeader(bytes, code, payload)) return false;
  Request parsed;
  switch (code) {
    case uint8_t(Op::Status):
    case uint8_t(Op::Read):
      if (!payload.empty()) return false;
      parsed.op = Op(code);
      break;
    case uint8_t(Op::Write): {
      if (payload.size() != kWritePayload) return false;
      parsed.op = Op::Write;
      // The block starts after the kind byte and the 4-byte time-out.
      parsed.block = payload.data() + 5;
      // A length word of 0 marks the stop request. Its kind byte is not checked and is reported as
      // None, and its block gets no size check.
      const bool stop = BlockLength(parsed.block) == 0;
      if (!stop && !KnownKind(payload[0])) return false;
      parsed.kind = stop ? SecretKind::None : SecretKind(payload[0]);
      if (!stop && !BlockFits(parsed.kind, parsed.block)) return false;
      parsed.timeoutSeconds = Get32(payload.data() + 1);
      break;
    }
    default:
      return false;
  }
  // The output is assigned only on success, so a refused message leaves the caller's request
  // untouched.
  request = parsed;
  return true;
}

bool ParseReply(std::span<const uint8_t> bytes, Op op, Reply& reply) {
  uint8_t code = 0;
  std::span<const uint8_t> payload;
  if (!SplitHeader(bytes, code, payload)) return false;
  Reply parsed;
  // Any status other than Ok must be BadRequest or Empty and must carry no payload; the op asked
  // about does not matter then.
  if (code != uint8_t(ReplyStatus::Ok)) {
    if (code != uint8_t(ReplyStatus::BadRequest) && code != uint8_t(ReplyStatus::Empty)) return false;
    if (!payload.empty()) return false;
    parsed.status = ReplyStatus(code);
    reply = parsed;
    return true;
  }
  switch (op) {
    case Op::Status:
      // A status reply must name a real kind, so None is refused here.
      if (payload.size() != kStatusPayload || !KnownKind(payload[0])) return false;
      parsed.kind = SecretKind(payload[0]);
      parsed.remainingSeconds = Get32(payload.data() + 1);
      break;
    case Op::Read:
      if (payload.size() != kReadPayload || !KnownKind(payload[0])) return false;
      parsed.kind = SecretKind(payload[0]);
      parsed.block = payload.data() + 1;
      // Unlike a write request, a read reply with a zero length word is refused, because a stop
      // has no meaning in a reply.
      if (!BlockFits(parsed.kind, parsed.block) || BlockLength(parsed.block) == 0) return false;
      break;
    case Op::Write:
      if (!payload.empty()) return false;
      break;
    default:
      return false;
  }
  reply = parsed;
  return true;
}

size_t EncodeRequest(uint8_t* out, Op op) { return PutHeader(out, uint8_t(op), 0); }

size_t EncodeWrite(uint8_t* out, SecretKind kind, uint32_t timeoutSeconds, const uint8_t* block) {
  uint8_t* payload = out + kHeaderSize;
  payload[0] = uint8_t(kind);
  Put32(payload + 1, timeoutSeconds);
  // All 328 block bytes are copied, whatever the length word says.
  std::memcpy(payload + 5, block, kBlockSize);
  return PutHeader(out, uint8_t(Op::Write), kWritePayload);
}

size_t EncodeStatusReply(uint8_t* out, SecretKind kind, uint32_t remainingSeconds) {
  out[kHeaderSize] = uint8_t(kind);
  Put32(out + kHeaderSize + 1, remainingSeconds);
  return PutHeader(out, uint8_t(ReplyStatus::Ok), kStatusPayload);
}

size_t EncodeReadReply(uint8_t* out, SecretKind kind, const uint8_t* block) {
  out[kHeaderSize] = uint8_t(kind);
  std::memcpy(out + kHeaderSize + 1, block, kBlockSize);
  return PutHeader(out, uint8_t(ReplyStatus::Ok), kReadPayload);
}

size_t EncodeBareReply(uint8_t* out, ReplyStatus status) { return PutHeader(out, uint8_t(status), 0); }

}  // namespace qm::quick
