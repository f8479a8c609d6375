#pragma once
// The messages between the library and the session key manager (qm-sesman).
// One message is one datagram of a sequenced-packet Unix socket, so a message
// arrives whole or not at all; each starts with a magic and a version, and
// every length is checked before anything is read behind it. The parsers take
// bytes from outside and are free functions over a span, with no state.
//
// Request:  "QMSK" version(1) op(1) payload length(u16 LE) payload
// Reply:    "QMSK" version(1) status(1) payload length(u16 LE) payload
//
//   Status  request payload: none
//           reply payload:   kind(1) remaining seconds(u32 LE; 0 = no time-out)
//   Read    request payload: none
//           reply payload:   kind(1) key-information block(328)
//   Write   request payload: kind(1) time-out seconds(u32 LE) block(328)
//           A block whose length word is 0 is the stop request: the manager
//           wipes what it holds, answers and ends.
//           reply payload:   none
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qm::quick {

// The key-information block: length N (u16 LE) at 0, key ID at 2, the secret at 18.
constexpr size_t kBlockSize = 328;
constexpr size_t kKeyIdOffset = 2;
constexpr size_t kSecretOffset = 18;
constexpr size_t kSecretSize = kBlockSize - kSecretOffset;  // 310
// A passphrase is followed by a zero byte inside the secret.
constexpr size_t kMaxPassphrase = kSecretSize - 1;

constexpr std::array<uint8_t, 4> kMagic{'Q', 'M', 'S', 'K'};
constexpr uint8_t kProtocolVersion = 1;
constexpr size_t kHeaderSize = 8;  // magic, version, op or status, payload length
constexpr size_t kMaxMessage = kHeaderSize + 1 + 4 + kBlockSize;

// What the block holds, as the "SESSION" setting counts it.
enum class SecretKind : uint8_t { None = 0, Key = 1, Passphrase = 2 };

enum class Op : uint8_t { Status = 1, Read = 2, Write = 3 };
enum class ReplyStatus : uint8_t { Ok = 0, BadRequest = 1, Empty = 2 };

// The secret's length word of a block.
inline uint16_t BlockLength(const uint8_t* block) { return uint16_t(block[0] | (block[1] << 8)); }

// A request or reply as parsed; `block` points into the parsed bytes.
struct Request {
  Op op = Op::Status;
  SecretKind kind = SecretKind::None;
  uint32_t timeoutSeconds = 0;
  const uint8_t* block = nullptr;
};

struct Reply {
  ReplyStatus status = ReplyStatus::Ok;
  SecretKind kind = SecretKind::None;
  uint32_t remainingSeconds = 0;
  const uint8_t* block = nullptr;
};

// True when `bytes` is one well-formed request: the right magic and version, a
// known op, a payload of exactly the op's size, and for a write a kind of key
// or passphrase whose length fits the secret (a passphrase leaving room for
// its zero byte). A stop request (length 0) may carry any kind.
bool ParseRequest(std::span<const uint8_t> bytes, Request& request);
// The same for a reply to `op`.
bool ParseReply(std::span<const uint8_t> bytes, Op op, Reply& reply);

// Writers into a buffer of at least kMaxMessage bytes; each returns the size.
size_t EncodeRequest(uint8_t* out, Op op);  // Status or Read
size_t EncodeWrite(uint8_t* out, SecretKind kind, uint32_t timeoutSeconds, const uint8_t* block);
size_t EncodeStatusReply(uint8_t* out, SecretKind kind, uint32_t remainingSeconds);
size_t EncodeReadReply(uint8_t* out, SecretKind kind, const uint8_t* block);
// A reply without payload: the answer to a write, or a refusal of any request.
size_t EncodeBareReply(uint8_t* out, ReplyStatus status);

}  // namespace qm::quick
