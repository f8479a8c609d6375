// The message parsers get bytes from outside: every malformed message is
// refused, every well-formed one read back as it was written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "quick/session_protocol.h"

namespace {

using namespace qm::quick;

// Builds a block whose little-endian length word sits in bytes 0 and 1; for example, 310 gives
// 0x36 and then 0x01. The secret is filled with the letters a to z, cycling from kSecretOffset.
// The fill stops at the block's end, so 0xffff writes only what fits.
std::vector<uint8_t> Block(uint16_t length) {
  std::vector<uint8_t> block(kBlockSize, 0);
  block[0] = uint8_t(length);
  block[1] = uint8_t(length >> 8);
  for (size_t i = 0; i < length && kSecretOffset + i < kBlockSize; ++i) block[kSecretOffset + i] = uint8_t('a' + i % 26);
  return block;
}

// The buffer starts at kMaxMessage and shrinks to the size EncodeWrite reports.
std::vector<uint8_t> Write(SecretKind kind, uint32_t seconds, uint16_t length) {
  std::vector<uint8_t> message(kMaxMessage);
  const std::vector<uint8_t> block = Block(length);
  message.resize(EncodeWrite(message.data(), kind, seconds, block.data()));
  return message;
}

// A valid write parses back to the same op, kind, timeout and block.
TEST(SessionProtocol, WriteRoundTrips) {
  const std::vector<uint8_t> message = Write(SecretKind::Passphrase, 3600, 12);
  Request request;
  ASSERT_TRUE(ParseRequest(message, request));
  EXPECT_EQ(request.op, Op::Write);
  EXPECT_EQ(request.kind, SecretKind::Passphrase);
  EXPECT_EQ(request.timeoutSeconds, 3600u);
  EXPECT_EQ(0, std::memcmp(request.block, Block(12).data(), kBlockSize));
}

TEST(SessionProtocol, RequestsOutsideTheFormatAreRefused) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    bool accepted;
  };
  // Each mutated case starts from an accepted 48-byte key write and makes one change, so that
  // change alone is what gets it refused.
  const auto mutated = [](std::function<void(std::vector<uint8_t>&)> change) {
    return [change] {
      std::vector<uint8_t> message = Write(SecretKind::Key, 0, 48);
      change(message);
      return message;
    };
  };
  // The bounds: a key may hold 310 bytes, and a passphrase 309, since it needs room for its zero.
  // A kind of 9 passes with length 0, while an unknown kind byte at kHeaderSize fails on a 48-byte
  // key. Bytes 0, 4, 5 and 6 are the magic, version, op and payload length.
  const Case cases[] = {
      {"key of 48 bytes", mutated([](auto&) {}), true},
      {"key filling the secret", [] { return Write(SecretKind::Key, 0, 310); }, true},
      {"key longer than the secret", [] { return Write(SecretKind::Key, 0, 311); }, false},
      {"passphrase with room for its zero", [] { return Write(SecretKind::Passphrase, 0, 309); }, true},
      {"passphrase without room for its zero", [] { return Write(SecretKind::Passphrase, 0, 310); }, false},
      {"length word 0xffff", [] { return Write(SecretKind::Key, 0, 0xffff); }, false},
      {"stop request of any kind", [] { return Write(SecretKind(9), 0, 0); }, true},
      {"unknown kind", mutated([](auto& m) { m[kHeaderSize] = 7; }), false},
      {"no kind", mutated([](auto& m) { m[kHeaderSize] = 0; }), false},
      {"wrong magic", mutated([](auto& m) { m[0] = 'X'; }), false},
      {"later version", mutated([](auto& m) { m[4] = kProtocolVersion + 1; }), false},
      {"unknown op", mutated([](auto& m) { m[5] = 9; }), false},
      {"payload length too long", mutated([](auto& m) { m[6] = uint8_t(m[6] + 1); }), false},
      {"cut short", mutated([](auto& m) { m.pop_back(); }), false},
      {"trailing byte", mutated([](auto& m) { m.push_back(0); }), false},
      {"header only", mutated([](auto& m) { m.resize(kHeaderSize); }), false},
      {"less than a header", mutated([](auto& m) { m.resize(kHeaderSize - 1); }), false},
      {"empty", [] { return std::vector<uint8_t>(); }, false},
      {"status with a payload",
       [] {
         // The payload length at byte 6 matches the one appended byte, so the refusal comes from
         // the payload itself, which a Status request may not carry.
         std::vector<uint8_t> m(kMaxMessage);
         m.resize(EncodeRequest(m.data(), Op::Status));
         m.push_back(1);
         m[6] = 1;
         return m;
       },
       false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> message = c.make();
    Request request;
    EXPECT_EQ(ParseRequest(message, request), c.accepted) << c.name;
  }
}

// Each reply parses only against the request it answers.
TEST(SessionProtocol, RepliesAreCheckedAgainstTheRequest) {
  std::vector<uint8_t> status(kMaxMessage), read(kMaxMessage), bare(kMaxMessage);
  status.resize(EncodeStatusReply(status.data(), SecretKind::Key, 90));
  const std::vector<uint8_t> block = Block(20);
  read.resize(EncodeReadReply(read.data(), SecretKind::Passphrase, block.data()));
  bare.resize(EncodeBareReply(bare.data(), ReplyStatus::Empty));

  Reply reply;
  ASSERT_TRUE(ParseReply(status, Op::Status, reply));
  EXPECT_EQ(reply.kind, SecretKind::Key);
  EXPECT_EQ(reply.remainingSeconds, 90u);
  ASSERT_TRUE(ParseReply(read, Op::Read, reply));
  EXPECT_EQ(0, std::memcmp(reply.block, block.data(), kBlockSize));
  ASSERT_TRUE(ParseReply(bare, Op::Read, reply));
  EXPECT_EQ(reply.status, ReplyStatus::Empty);

  // A reply of another request's shape, or a block with nothing in it.
  EXPECT_FALSE(ParseReply(status, Op::Read, reply));
  EXPECT_FALSE(ParseReply(read, Op::Status, reply));
  // A status reply is no answer to a Write, and a read reply whose block has length 0 is refused.
  EXPECT_FALSE(ParseReply(status, Op::Write, reply));
  std::vector<uint8_t> emptyBlock(kMaxMessage);
  emptyBlock.resize(EncodeReadReply(emptyBlock.data(), SecretKind::Key, Block(0).data()));
  EXPECT_FALSE(ParseReply(emptyBlock, Op::Read, reply));
}

}  // namespace
