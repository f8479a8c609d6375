/*
 * Implements the pktest helpers for the public-key tests. Fill gives a record fields derived from
 * a seed, and RecordBytes gives its stored form: a 4-byte length followed by the envelope text.
 * ReadRing loads a ring file through ReadKeyRingFile into the caller's heap. The setting helpers
 * write, read and delete values under the main settings key, and ConfigureRings uses them to point
 * both key ring settings at two new empty files, so later generation and reads use those files.
 */
#include "pubkey_test_util.h"

#include <cstring>

#include "config/value_names.h"
#include "platform/rz_registry.h"
#include "pubkey/key_envelope.h"
#include "pubkey/key_ring.h"

namespace pktest {

void Fill(CAsymmKey& record, const RecordSpec& spec) {
  uint8_t id[16];
  // Id byte i is seed*31 + i kept to 8 bits, so seed 2 gives 62 to 77.
  for (int i = 0; i < 16; ++i) id[i] = uint8_t(spec.seed * 31 + i);
  record.SetKeyID(id);
  record.SetUserName(spec.name.c_str());
  record.SetEmail(spec.email.c_str());
  uint8_t time[8];
  for (int i = 0; i < 8; ++i) time[i] = uint8_t(0xA0 + spec.seed + i);
  record.SetCreationTimeFromStr(time);
  // Key size 2048 + seed: seed 3 gives 2051.
  record.SetKeySize(2048 + spec.seed);
  std::vector<uint8_t> key(spec.keyLength);
  // Key byte i is 7*i + seed kept to 8 bits.
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 7 + spec.seed);
  record.SetKey(key.data(), uint32_t(key.size()));
}

std::string RecordBytes(const CAsymmKey& record) {
  const std::string text = qm::pubkey::EncodeKeyEnvelope(record);
  std::string bytes(4, '\0');
  // The length is little-endian: a 300-character envelope gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = char(uint8_t(text.size() >> (8 * i)));
  return bytes + text;
}

ReadResult ReadRing(QMHeap& heap, const std::string& path, bool isPrivate, uint32_t capacity) {
  ReadResult result;
  // capacity null slots back the QMKeyVector that ReadKeyRingFile fills.
  result.records.assign(capacity, nullptr);
  QMKeyVector keys{result.records.data(), capacity};
  char err[512] = {};
  result.count = qm::pubkey::ReadKeyRingFile(&heap, &keys, path.c_str(),
                                                isPrivate ? qm::pubkey::KeyRing::Private : qm::pubkey::KeyRing::Public,
                                                err, sizeof err);
  // err was zero-filled, so the error is empty when nothing was written to it.
  result.error = err;
  return result;
}

void ExpectSameFields(const CAsymmKey& a, const CAsymmKey& b) {
  EXPECT_EQ(0, std::memcmp(a.GetKeyIDPbyte(), b.GetKeyIDPbyte(), 16));
  EXPECT_STREQ(a.GetUserName(), b.GetUserName());
  EXPECT_STREQ(a.GetEmail(), b.GetEmail());
  EXPECT_EQ(0, std::memcmp(a.GetCreationTimeStr(), b.GetCreationTimeStr(), 8));
  EXPECT_EQ(a.GetKeySize(), b.GetKeySize());
  // The lengths must match before memcmp, so a shorter key is never read past its end.
  ASSERT_EQ(a.GetKeyLen(), b.GetKeyLen());
  EXPECT_EQ(0, std::memcmp(a.GetKey(), b.GetKey(), a.GetKeyLen()));
}

void SetSetting(const char* name, const std::string& value) {
  CRegistry settings(HKEY_CURRENT_USER, encreg::szEncReg);
  ASSERT_TRUE(settings.WriteString(name, value.c_str(), nullptr)) << name;
}

std::string Setting(const char* name) {
  CRegistry settings(HKEY_CURRENT_USER, encreg::szEncReg);
  char buffer[1024] = {};
  // size gives ReadString the 1024 bytes of room.
  unsigned long size = sizeof buffer;
  EXPECT_TRUE(settings.ReadString(name, buffer, &size, nullptr)) << name;
  // The buffer was zero-filled, so a failed read returns "".
  return buffer;
}

void RemoveSetting(const char* name) {
  CRegistry settings(HKEY_CURRENT_USER, encreg::szEncReg);
  ASSERT_TRUE(settings.DeleteValue(name, nullptr)) << name;
}

RingPaths ConfigureRings(const qmtest::TempDir& folder) {
  // Write makes both files empty under a rings subfolder and returns their paths.
  RingPaths paths{folder.Write("rings/pubkeys.qpk", ""), folder.Write("rings/privkeys.qsk", "")};
  SetSetting(encreg::szFilePK, paths.publicPath);
  SetSetting(encreg::szFileSK, paths.privatePath);
  return paths;
}

}  // namespace pktest
