// Key records: the heap model, the buffer reuse rules and private key
// protection.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/guid.h"
#include "platform/heap.h"
#include "pubkey/asymm_key.h"

namespace {

// Makes a recognisable pattern, byte i being seed + 13*i kept to 8 bits, so seed 1 gives 1, 14, 27
// and so on; different seeds give different buffers.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = uint8_t(seed + i * 13);
  return out;
}

TEST(Heap, HandsOutZeroedBlocksAndTracksThem) {
  QMHeap heap;
  auto* block = static_cast<uint8_t*>(heap.Allocate(100));
  ASSERT_NE(block, nullptr);
  // Every byte of a new block reads zero.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0);
  void* second = heap.Allocate(7);
  EXPECT_EQ(heap.BlockCount(), 2u);
  // BytesInUse counts the requested sizes: 100 + 7 = 107.
  EXPECT_EQ(heap.BytesInUse(), 107u);
  // Alignment holds even for a 7-byte request.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % alignof(std::max_align_t), 0u);
  heap.Free(block);
  EXPECT_EQ(heap.BlockCount(), 1u);
  EXPECT_EQ(heap.BytesInUse(), 7u);
  // AllocationsMade counts every allocation ever made, so freeing does not lower it.
  EXPECT_EQ(heap.AllocationsMade(), 2u);
}

TEST(Heap, CFunctionsRejectANullHeap) {
  EXPECT_EQ(QMHeapAlloc(nullptr, 10), nullptr);
  QMHeapFree(nullptr, nullptr);
  QMHeap* heap = QMHeapCreate();
  ASSERT_NE(heap, nullptr);
  ASSERT_NE(QMHeapAlloc(heap, 10), nullptr);
  // Destroying the heap releases the block still in it, so no QMHeapFree is needed.
  QMHeapDestroy(heap);  // frees the block with it
}

TEST(AsymmKey, NewRecordIsEmpty) {
  CPublicKey record;
  const uint8_t zero[16] = {};
  EXPECT_EQ(0, std::memcmp(record.GetKeyIDPbyte(), zero, 16));
  EXPECT_EQ(record.GetUserName(), nullptr);
  EXPECT_EQ(record.GetEmail(), nullptr);
  EXPECT_EQ(record.GetKey(), nullptr);
  EXPECT_EQ(record.GetEnvelop(), nullptr);
  // The sum of the four numeric fields is zero for a fresh record.
  EXPECT_EQ(record.GetKeyLen() + record.GetEnvLen() + record.GetKeySize() + record.GetOffset(), 0u);
  EXPECT_EQ(record.GetHeap(), nullptr);
}

TEST(AsymmKey, ShorterTextReusesItsBufferEqualLengthAllocatesAnew) {
  QMHeap heap;
  CPublicKey record;
  record.SetHeap(&heap);
  record.SetUserName("0123456789");
  const char* first = record.GetUserName();
  const uint64_t made = heap.AllocationsMade();

  record.SetUserName("abcde");
  // "abcde" fits the 11-byte buffer of the earlier name, so it is written in place: same pointer,
  // no new allocation.
  EXPECT_EQ(record.GetUserName(), first);
  EXPECT_STREQ(record.GetUserName(), "abcde");
  EXPECT_EQ(heap.AllocationsMade(), made);

  record.SetEmail("0123456789");
  const uint64_t beforeEqual = heap.AllocationsMade();
  const size_t bytesBefore = heap.BytesInUse();
  record.SetEmail("9876543210");
  // An equal length gets a new 11-byte block while the old 11 bytes are freed, so the allocation
  // count rises by one and bytes in use stay the same.
  EXPECT_EQ(heap.AllocationsMade(), beforeEqual + 1);
  EXPECT_EQ(heap.BytesInUse(), bytesBefore);  // 11 bytes out, 11 bytes in
  EXPECT_STREQ(record.GetEmail(), "9876543210");
}

TEST(AsymmKey, SmallerKeyReusesTheBufferAndSetsTheLength) {
  QMHeap heap;
  CPublicKey record;
  record.SetHeap(&heap);
  const auto big = Bytes(300, 1), small = Bytes(100, 2), same = Bytes(100, 3);
  record.SetKey(big.data(), 300);
  const uint8_t* buffer = record.GetKey();
  record.SetKey(small.data(), 100);
  EXPECT_EQ(record.GetKey(), buffer);
  EXPECT_EQ(record.GetKeyLen(), 100u);
  EXPECT_EQ(0, std::memcmp(record.GetKey(), small.data(), 100));
  // Byte 150 lies past the 100 new bytes but inside the old 300-byte buffer.
  EXPECT_EQ(buffer[150], 0) << "the rest of a reused buffer is cleared";

  const uint64_t made = heap.AllocationsMade();
  // Reuse needs a strictly larger buffer; equal length 100 allocates.
  record.SetKey(same.data(), 100);  // not larger: a new buffer
  EXPECT_EQ(heap.AllocationsMade(), made + 1);
  EXPECT_EQ(0, std::memcmp(record.GetKey(), same.data(), 100));

  record.SetEnvelop(big.data(), 300);
  EXPECT_EQ(record.GetEnvLen(), 300u);
  EXPECT_EQ(0, std::memcmp(record.GetEnvelop(), big.data(), 300));
}

// The record is filled before it has a heap, so its buffers come from the ordinary allocator.
TEST(AsymmKey, SetHeapReleasesToTheOldAllocatorAndClearsThePointers) {
  const auto key = Bytes(64, 9);
  QMHeap heap;
  CPublicKey record;
  record.SetUserName("name");
  record.SetEmail("mail@example.org");
  record.SetKey(key.data(), 64);
  record.SetEnvelop(key.data(), 64);
  // Switching heaps hands the existing buffers back to the allocator they came from and leaves the
  // fields null, so nothing lands in the new heap.
  record.SetHeap(&heap);
  EXPECT_EQ(record.GetUserName(), nullptr);
  EXPECT_EQ(record.GetEmail(), nullptr);
  EXPECT_EQ(record.GetKey(), nullptr);
  EXPECT_EQ(record.GetEnvelop(), nullptr);
  EXPECT_EQ(heap.BlockCount(), 0u);

  record.SetUserName("in the heap");
  record.SetKey(key.data(), 64);
  EXPECT_EQ(heap.BlockCount(), 2u);
  // Releasing to no heap returns both blocks to heap, dropping its count to 0; this is how tests
  // free records.
  record.SetHeap(nullptr);
  EXPECT_EQ(heap.BlockCount(), 0u);
}

TEST(AsymmKey, KeyIdAsGuidAndTimes) {
  const GUID guid = qm::platform::NewGuid();
  CPublicKey record;
  record.SetKeyID(guid);
  uint8_t expected[16];
  // GuidToKeyId gives the expected 16-byte layout; the string comparison below checks the GUID
  // comes back unchanged.
  qm::platform::GuidToKeyId(guid, expected);
  EXPECT_EQ(0, std::memcmp(record.GetKeyIDPbyte(), expected, 16));
  EXPECT_EQ(qm::platform::GuidToString(record.GetKeyIDGuid()), qm::platform::GuidToString(guid));

  SYSTEMTIME time;
  time.wYear = 2001;
  time.wMonth = 2;
  time.wDay = 3;
  time.wHour = 4;
  time.wMinute = 5;
  time.wSecond = 6;
  time.wMilliseconds = 7;
  record.SetCreationTime(time);
  // 2001-02-03 04:05:06.007 UTC in 100 ns ticks since 1601.
  const uint64_t ticks = (uint64_t(981173106) + 11644473600ull) * 10000000ull + 70000;
  // 11644473600 seconds span 1601 to 1970, and 7 ms adds 70000 ticks; the FILETIME halves are the
  // low and high 32 bits of that count.
  EXPECT_EQ(record.GetCreationTime().dwLowDateTime, uint32_t(ticks));
  EXPECT_EQ(record.GetCreationTime().dwHighDateTime, uint32_t(ticks >> 32));
  const uint8_t* raw = record.GetCreationTimeStr();
  // The raw 8 bytes are little-endian: byte 0 is the lowest byte of the low half, byte 4 the
  // lowest of the high half.
  EXPECT_EQ(raw[0], uint8_t(ticks));
  EXPECT_EQ(raw[4], uint8_t(ticks >> 32));
}

// 1217 pattern bytes serve as the key, since protection never parses them.
TEST(PrivateKey, ProtectionRoundTripsAndDependsOnThePassword) {
  const auto der = Bytes(1217, 5);
  CPrivateKey record;
  ASSERT_TRUE(record.SetPrivateKey("correct horse", der.data(), uint32_t(der.size())));
  ASSERT_EQ(record.GetKeyLen(), der.size());
  // Same length as the input, but the stored bytes differ from it.
  EXPECT_NE(0, std::memcmp(record.GetKey(), der.data(), der.size()));

  std::vector<uint8_t> plain(der.size());
  record.GetPrivateKey("correct horse", plain.data());
  EXPECT_EQ(plain, der);
  std::vector<uint8_t> wrong(der.size());
  record.GetPrivateKey("wrong horse", wrong.data());
  // A wrong password does not fail; it yields different bytes.
  EXPECT_NE(wrong, der);

  CPrivateKey again;
  ASSERT_TRUE(again.SetPrivateKey("correct horse", der.data(), uint32_t(der.size())));
  // Protection is deterministic: the same password and key give the same stored bytes.
  EXPECT_EQ(0, std::memcmp(again.GetKey(), record.GetKey(), der.size()));

  CPrivateKey empty;
  ASSERT_TRUE(empty.SetPrivateKey("", der.data(), uint32_t(der.size())));
  empty.GetPrivateKey("", plain.data());
  EXPECT_EQ(plain, der);
  // The empty password still protects, and differently from "correct horse".
  EXPECT_NE(0, std::memcmp(empty.GetKey(), record.GetKey(), der.size()));
  // Release the buffers, which came from the ordinary allocator.
  record.SetHeap(nullptr);
  again.SetHeap(nullptr);
  empty.SetHeap(nullptr);
}

TEST(PrivateKey, NothingToProtectLeavesTheKeyAsItWas) {
  const auto key = Bytes(10, 1);
  CPrivateKey record;
  record.SetKey(key.data(), 10);
  // Null data with zero length is refused and the 10-byte key already there is kept.
  EXPECT_FALSE(record.SetPrivateKey("pw", nullptr, 0));
  EXPECT_EQ(record.GetKeyLen(), 10u);
  record.SetHeap(nullptr);
}

}  // namespace
