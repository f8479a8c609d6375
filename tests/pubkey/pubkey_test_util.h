#pragma once
// Building records, key rings and settings for the public-key tests.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "pubkey/asymm_key.h"
#include "pubkey/pubkey_exports.h"
#include "support/test_env.h"

namespace pktest {

// A public record with recognisable fields; `seed` varies all of them. Its
// key bytes are not a real key: the layers under test never look inside.
struct RecordSpec {
  std::string name;
  std::string email;
  uint8_t seed = 0;
  uint32_t keyLength = 294;
};

// Fills a record allocated from the ordinary allocator; the caller releases
// it with SetHeap(nullptr).
void Fill(CAsymmKey& record, const RecordSpec& spec);

// The stored form of one record: u32 length and envelope text.
std::string RecordBytes(const CAsymmKey& record);

// Reads a key ring file with capacity `capacity`; the records live in `heap`.
struct ReadResult {
  int32_t count = 0;
  std::vector<CAsymmKey*> records;
  std::string error;
};
ReadResult ReadRing(QMHeap& heap, const std::string& path, bool isPrivate, uint32_t capacity = 64);

// Field-by-field comparison of two records (not their envelopes or offsets).
void ExpectSameFields(const CAsymmKey& a, const CAsymmKey& b);

// Points the key ring settings at two files in `folder` and returns their paths.
struct RingPaths {
  std::string publicPath;
  std::string privatePath;
};
RingPaths ConfigureRings(const qmtest::TempDir& folder);
void SetSetting(const char* name, const std::string& value);
// The stored text of a main setting, read without any default taking its place.
std::string Setting(const char* name);
void RemoveSetting(const char* name);

}  // namespace pktest
