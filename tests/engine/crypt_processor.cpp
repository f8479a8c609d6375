// The light processing object and the probes of an entry's first bytes.
#include <cstring>
#include <string>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "crypto/key_test_util.h"
#include "engine/files/crypt_processor.h"
#include "engine/format/entry_probes.h"
#include "platform/file.h"
#include "platform/file_processor.h"
#include "support/test_env.h"

using namespace qm::crypto;
using qm::platform::File;

namespace {

// Opens an existing file read-only while still letting others read and write it.
File OpenRead(const std::string& path) {
  return File::Open(path, qm::platform::Access::Read, qm::platform::Share::ReadWrite,
                    qm::platform::Disposition::OpenExisting);
}

TEST(CryptProcessor, StartsEmptyWithEngineAndKeyLinked) {
  CCryptProcessor p;
  // The key and the cipher point at each other, and a fresh processor has no mode, flags, progress
  // sink or current file.
  EXPECT_EQ(p.Key().GetAlgorithm(), &p.Cipher());
  EXPECT_EQ(p.Cipher().Key(), &p.Key());
  EXPECT_EQ(p.AlgMode(), 0);
  EXPECT_EQ(p.GetFlags(), 0);
  EXPECT_FALSE(p.Overwrite());
  EXPECT_EQ(p.Progress(), nullptr);
  EXPECT_EQ(p.CurrentFile(), nullptr);
}

TEST(CryptProcessor, SetAlgModeSplitsTheCode) {
  struct Case {
    uint8_t code;
    unsigned algorithm, mode, maxKey;
  } cases[] = {{1, ALG_AES, 1, 32}, {7, ALG_BLOWFISH, 3, 72}, {27, ALG_RC6, 3, 255}, {40, ALG_TWOFISH, 4, 32}};
  for (const auto& c : cases) {
    CCryptProcessor p;
    p.SetAlgMode(c.code);
    EXPECT_EQ(p.AlgMode(), c.code);
    EXPECT_EQ(p.Cipher().Algorithm(), c.algorithm) << int(c.code);
    EXPECT_EQ(p.Cipher().Mode(), c.mode) << int(c.code);
    EXPECT_EQ(p.Cipher().MaxKeyLength(), c.maxKey) << int(c.code);
  }
  // 0 and 41 lie just outside the tested codes 1 to 40. A rejected code throws with a message and
  // leaves AlgMode at 0.
  for (uint8_t bad : {0, 41, 255}) {
    CCryptProcessor p;
    EXPECT_EQ(qmtest::ExpectThrowCode(0, [&] { p.SetAlgMode(bad); }), "Wrong value of Algorithm or Mode");
    EXPECT_EQ(p.AlgMode(), 0);
  }
}

// SetFlags keeps the low three bits: bit 0 is KeyBased, bit 1 is Compress and bit 2 is
// NameWithFolder. So 0xFF becomes 7 and 0xF8 becomes 0.
TEST(CryptProcessor, FlagsKeepOnlyTheirThreeBits) {
  struct Case {
    uint8_t in, out;
    bool keyBased, compress, nameWithFolder;
  } cases[] = {{0xFF, 7, true, true, true}, {0x01, 1, true, false, false}, {0x02, 2, false, true, false},
               {0x04, 4, false, false, true}, {0xF8, 0, false, false, false}};
  for (const auto& c : cases) {
    CCryptProcessor p;
    p.SetFlags(c.in);
    EXPECT_EQ(p.GetFlags(), c.out) << int(c.in);
    EXPECT_EQ(p.KeyBased(), c.keyBased);
    EXPECT_EQ(p.Compress(), c.compress);
    EXPECT_EQ(p.NameWithFolder(), c.nameWithFolder);
  }
}

class CryptProcessorSettings : public qmtest::ProfileTest {};

// The first block reads a new profile's defaults. Later blocks write values to the store, then
// load them into new or reused processors.
TEST_F(CryptProcessorSettings, LoadSettingsReadsTheStore) {
  {
    CCryptProcessor p;
    p.LoadSettings();
    EXPECT_FALSE(p.Overwrite()) << "a new profile asks before replacing a file";
    EXPECT_TRUE(p.Compress() && p.OnlyCompressible()) << "the default 2 compresses what its samples say";
    EXPECT_TRUE(p.NameWithFolder());
    EXPECT_EQ(p.AlgMode(), 2) << "AES/CBC unless the user chose otherwise";
    EXPECT_EQ(p.Cipher().Mode(), 2);
  }
  CQMRegistry registry;
  registry.WriteBYTE(encreg::szBOverwrite, 1, nullptr);
  registry.WriteBYTE(encreg::szBCompress, 0, nullptr);
  registry.WriteBYTE(encreg::szBIntoSingle, 0, nullptr);
  // SetMode stores algorithm and mode apart, and the loaded code combines them as 4*ALG_SERPENT +
  // 2.
  registry.SetMode(ALG_SERPENT, 2);
  CCryptProcessor p;
  p.LoadSettings();
  EXPECT_TRUE(p.Overwrite());
  EXPECT_FALSE(p.Compress());
  EXPECT_FALSE(p.NameWithFolder());
  EXPECT_EQ(p.AlgMode(), 4 * ALG_SERPENT + 2);
  registry.WriteBYTE(encreg::szBCompress, 1, nullptr);
  // LoadSettings can run again on the same object and takes up the changed compress value. A
  // stored 1 compresses everything, unlike the default 2.
  p.LoadSettings();
  EXPECT_TRUE(p.Compress() && !p.OnlyCompressible()) << "1 compresses every file";
  EXPECT_EQ(p.Cipher().Algorithm(), ALG_SERPENT);

  // A damaged setting must not stop every encryption.
  registry.WriteBYTE(encreg::szBMode, 41, nullptr);
  CCryptProcessor damaged;
  damaged.LoadSettings();
  EXPECT_EQ(damaged.AlgMode(), 2);
}

// The second argument picks the kind of material. 0 derives a key from a password, 1 reads a key
// file and 9 takes an in-memory block; a Fresh salt changes the password-derived key.
TEST(CryptProcessor, UseKeyMaterialByKind) {
  qmtest::TempDir dir;
  // The block is 64 bytes: the key sits at offset 16 and the IV at offset 48, as the memcmp checks
  // below show.
  std::string block(16 + 32 + 16, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(3 * i + 5);
  const std::string keyFile = dir.Write("k.qmk", block);

  qmtest::KeyedEngine reference(ALG_AES);
  reference.key.GenerateKeyFromPassword("pw", 0);

  CCryptProcessor p;
  p.SetAlgMode(1);
  // Under Salt::Keep, the password key equals the reference key derived from the same password.
  p.UseKeyMaterial("pw", 0, CCryptProcessor::Salt::Keep);
  EXPECT_FALSE(p.KeyBased());
  EXPECT_EQ(qmtest::Bytes(p.Key().GetKey(), 32), qmtest::Bytes(reference.key.GetKey(), 32));

  p.UseKeyMaterial(keyFile.c_str(), 1, CCryptProcessor::Salt::Keep);
  EXPECT_TRUE(p.KeyBased());
  EXPECT_EQ(std::memcmp(p.Key().GetKey(), block.data() + 16, 32), 0);

  p.UseKeyMaterial("pw", 0, CCryptProcessor::Salt::Fresh);
  EXPECT_FALSE(p.KeyBased());
  EXPECT_NE(qmtest::Bytes(p.Key().GetKey(), 32), qmtest::Bytes(reference.key.GetKey(), 32))
      << "a fresh salt gives another key";

  p.UseKeyMaterial(block.data(), 9, CCryptProcessor::Salt::Keep);
  EXPECT_TRUE(p.KeyBased());
  EXPECT_EQ(std::memcmp(p.Key().GetIV(), block.data() + 48, 16), 0);

  // A null pointer throws code 51 instead of being read.
  qmtest::ExpectThrowCode(51, [&] { p.UseKeyMaterial(nullptr, 0, CCryptProcessor::Salt::Keep); });
}

// Three bytes of something else, then an entry start holding the salt and check.
std::string EntryAt3(const CSymKey& key) {
  std::string bytes = "xyz" + std::string(7, '\x01');
  bytes.append(reinterpret_cast<const char*>(key.GetSalt()), 8);
  bytes.append(reinterpret_cast<const char*>(key.GetKeyCheck()), 8);
  return bytes + "rest of the header";
}

// A passing verification loads the writer's key into the reader; a failing one returns false.
// Either way, the file position is put back to where it was.
TEST(CryptProcessor, VerifyAgainstAnEntryHeader) {
  qmtest::TempDir dir;
  CCryptProcessor writer;
  writer.SetAlgMode(2);
  writer.UseKeyMaterial("right", 0, CCryptProcessor::Salt::Fresh);
  const std::string passwordFile = dir.Write("p.qmp", EntryAt3(writer.Key()));

  std::string block(64, '\x42');
  CCryptProcessor keyWriter;
  keyWriter.SetAlgMode(2);
  keyWriter.UseKeyMaterial(block.data(), 2, CCryptProcessor::Salt::Keep);
  const std::string keyFile = dir.Write("k.qmp", EntryAt3(keyWriter.Key()));
  std::string otherBlock = block;
  // otherBlock differs from block only at byte 30, which lies inside the 16-to-48 key range, so
  // the key it yields differs.
  otherBlock[30] = 0;

  struct Case {
    const char* name;
    const std::string* path;
    bool usePassword;
    const void* material;
    bool expected;
  } cases[] = {
      {"right password", &passwordFile, true, "right", true},
      {"wrong password", &passwordFile, true, "wrong", false},
      {"right key", &keyFile, false, block.data(), true},
      {"wrong key", &keyFile, false, otherBlock.data(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCryptProcessor reader;
    reader.SetAlgMode(2);
    File file = OpenRead(*c.path);
    ASSERT_EQ(file.Seek(3, qm::platform::SeekFrom::Begin), 3);
    const bool ok = c.usePassword ? reader.VerifyPassword(file, static_cast<const char*>(c.material))
                                  : reader.VerifyKey(file, c.material, 2);
    EXPECT_EQ(ok, c.expected);
    EXPECT_EQ(file.Position(), 3) << "the position is restored";
    if (c.expected) {
      const CSymKey& written = c.usePassword ? writer.Key() : keyWriter.Key();
      EXPECT_EQ(qmtest::Bytes(reader.Key().GetKey(), 32), qmtest::Bytes(written.GetKey(), 32));
    }
  }

  // Twenty bytes cannot hold a full entry start after position 2. The verify throws code 6 and
  // still restores the position.
  File shortFile = OpenRead(dir.Write("short.qmp", std::string(20, 'a')));
  ASSERT_EQ(shortFile.Seek(2, qm::platform::SeekFrom::Begin), 2);
  CCryptProcessor reader;
  reader.SetAlgMode(2);
  qmtest::ExpectThrowCode(6, [&] { reader.VerifyPassword(shortFile, "right"); });
  EXPECT_EQ(shortFile.Position(), 2);
}

// The header is 44 bytes plus the entry name, plus 16 more when key-based. "hello" gives 49, or 65
// with flag 1; flag 4 adds the folder, so the 13-character name gives 57.
TEST(CryptProcessor, HeaderSizeCountsKeyIdAndName) {
  CFileInfo info;
  info.m_fileName = "hello";
  info.m_relativeFolder = "sub\\dir\\";
  struct Case {
    uint8_t flags;
    uint32_t expected;
    const char* name;
  } cases[] = {{0, 49, "hello"}, {1, 65, "hello"}, {4, 57, "sub\\dir\\hello"}, {5, 73, "sub\\dir\\hello"}};
  for (const auto& c : cases) {
    CCryptProcessor p;
    p.SetFlags(c.flags);
    p.SetCurrentFile(&info);
    EXPECT_EQ(p.HeaderSize(), c.expected) << int(c.flags);
    EXPECT_EQ(p.EntryName(), c.name);
  }
  CCryptProcessor none;
  // Without a current file, HeaderSize throws std::logic_error.
  EXPECT_THROW(none.HeaderSize(), std::logic_error);
}

TEST(EntryProbes, FlagsAndCodeOfTheFirstEntry) {
  qmtest::TempDir dir;
  const std::string path = dir.Write("e.qmp", std::string("\x16\0\0\0\0\x05\x1b", 7) + "more");
  File file = OpenRead(path);
  // Called at position 9, the probe still returns the first entry's flags and then puts the
  // position back.
  ASSERT_EQ(file.Seek(9, qm::platform::SeekFrom::Begin), 9);
  EXPECT_EQ(qm::engine::ReadEntryFlags(file), 0x05);
  EXPECT_EQ(file.Position(), 9);
  EXPECT_EQ(qm::engine::ReadAlgModeOfFile(path), 27);

  const std::string tiny = dir.Write("tiny.qmp", "abcde");
  File tinyFile = OpenRead(tiny);
  // A five-byte file is too short for the flags. The probe throws code 6 and leaves the position
  // at 0.
  qmtest::ExpectThrowCode(6, [&] { qm::engine::ReadEntryFlags(tinyFile); });
  EXPECT_EQ(tinyFile.Position(), 0);
  qmtest::ExpectThrowCode(6, [&] { qm::engine::ReadAlgModeOfFile(dir.Write("six.qmp", "abcdef")); });
  // A missing file throws code 1 instead of 6.
  qmtest::ExpectThrowCode(1, [&] { qm::engine::ReadAlgModeOfFile(dir.File("missing.qmp")); });
}

}  // namespace
