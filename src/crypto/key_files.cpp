/*
 * Reads and writes key files as whole files, and matches key files to encrypted files by the
 * 16-byte key ID a key file starts with. FindKeyFile lists the folder's key files, reads the flags
 * byte and the key ID at fixed offsets of the encrypted file, and compares that ID with each
 * candidate's first 16 bytes. ReadKeyFileFacts guesses the possible ciphers from a file's length
 * alone, and DescribeKeyFile turns those facts into the text shown to the user.
 */
#include "crypto/key_files.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "crypto/sym_key.h"
#include "engine/format/format_constants.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/guid.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"

namespace qm::crypto {

using platform::Access;
using platform::Disposition;
using platform::File;
using platform::Share;

namespace {

// True only when the seek lands exactly on `offset` and all `size` bytes are read.
bool ReadAt(File& file, int64_t offset, void* out, size_t size) {
  return file.Seek(offset, platform::SeekFrom::Begin) == offset && file.ReadExact(out, size);
}

bool IsZero(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// The first 16 bytes of a candidate key file; false when it is shorter.
bool ReadKeyIdOfKeyFile(const std::string& path, uint8_t* keyId) {
  File file = File::Open(path, Access::Read, Share::ReadWrite, Disposition::OpenExisting);
  // A candidate that cannot be opened throws, which ends the whole FindKeyFile search instead of
  // skipping that file.
  if (!file.IsOpen()) ThrowQM(QM_OPEN_FAILED, path);
  return file.ReadExact(keyId, CSymKey::kKeyIdSize);
}

}  // namespace

bool ReadWholeFile(Bytes& buffer, const std::string& path, uint32_t* size) {
  if (!size) throw std::invalid_argument("ReadWholeFile: null size");
  File file = File::Open(path, Access::Read, Share::ReadWrite, Disposition::OpenExisting);
  if (!file.IsOpen()) return false;
  const int64_t length = file.Size();
  // The 32-bit `size` output caps a readable file at UINT32_MAX bytes; a negative length is
  // refused too.
  if (length < 0 || length > int64_t(UINT32_MAX)) {
    platform::Ui().MessageBox(nullptr, "Cannot open file.", qmmisc::szAppName, MB_OK | MB_ICONERROR);
    return false;
  }
  // A larger buffer is kept as it is, so bytes past `length` keep their old contents, and only
  // `*size` tells where the file ends.
  if (buffer.size() < size_t(length)) buffer.Grow(size_t(length));
  if (!file.ReadExact(buffer.data(), size_t(length))) {
    platform::Ui().MessageBox(nullptr, "Cannot open file.", qmmisc::szAppName, MB_OK | MB_ICONERROR);
    return false;
  }
  *size = uint32_t(length);
  return true;
}

void WriteWholeFile(const std::string& path, const uint8_t* bytes, uint32_t length, bool replace,
                    uint32_t attributes) {
  if (!bytes && length > 0) throw std::invalid_argument("WriteWholeFile: null bytes");
  const bool ownerOnly = (attributes & platform::FILE_ATTRIBUTE_READONLY) != 0;
  File file = File::Open(path, Access::Write, Share::ReadWrite,
                         replace ? Disposition::CreateAlways : Disposition::CreateNew, attributes,
                         ownerOnly);
  if (!file.IsOpen()) ThrowQM(QM_CREATE_FAILED, path);
  if (!file.WriteExact(bytes, length)) {
    // A half-written key file would be refused later for its size; leave none behind.
    file.Close();
    // With `replace` set, CreateAlways has already truncated any earlier file, so after a failed
    // write nothing is left at `path`.
    platform::DeleteFile(path);
    ThrowQM(QM_WRITE_FAILED, path);
  }
}

void WriteKeyFile(const CSymKey& key, const std::string& path) {
  if (!key.GetAlgorithm()) throw std::logic_error("WriteKeyFile: key without cipher");
  const unsigned keyLength = key.GetKeyLen();
  const unsigned blockSize = key.GetAlgorithm()->BlockSize();
  // Example: a 32-byte key with a 16-byte block gives a 16 + 32 + 16 = 64-byte image.
  Bytes image(CSymKey::kKeyIdSize + keyLength + blockSize);
  std::memcpy(image.data(), key.GetKeyIDStr(), CSymKey::kKeyIdSize);
  std::memcpy(image.data() + CSymKey::kKeyIdSize, key.GetKey(), keyLength);
  std::memcpy(image.data() + CSymKey::kKeyIdSize + keyLength, key.GetIV(), blockSize);
  // `replace` false makes Open use CreateNew, so an existing file at `path` makes this throw
  // rather than be overwritten.
  WriteWholeFile(path, image.data(), uint32_t(image.size()), false, platform::FILE_ATTRIBUTE_READONLY);
}

std::string FindKeyFile(const std::string& folder, const std::string& encryptedFile) {
  if (!platform::FolderExists(folder)) ThrowQM(QM_FOLDER_NOT_FOUND, folder);
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> candidates;
  // Key files copied from other systems often carry an upper-case extension;
  // they are still key files.
  const std::string keyPattern = std::string("*") + qmmisc::szQMKeyExt;
  for (const auto& found : platform::FindFiles(base + "*"))
    if (!found.isFolder && platform::MatchesPattern(keyPattern, found.name, true))
      candidates.push_back(base + found.name);
  // Returns before the encrypted file is opened, so with no candidates an unreadable encrypted
  // file goes unreported.
  if (candidates.empty()) return "";

  File file = File::Open(encryptedFile, Access::Read, Share::ReadWrite, Disposition::OpenExisting);
  if (!file.IsOpen()) ThrowQM(QM_OPEN_FAILED, encryptedFile);
  uint8_t flags = 0;
  if (!ReadAt(file, engine::kOffsetFlags, &flags, 1)) ThrowQM(QM_READ_FAILED, encryptedFile);
  // The key ID is read only for key-based files; without the flag, no key file can fit.
  if (!(flags & engine::kFlagKeyBased)) return "PASS";
  uint8_t wanted[CSymKey::kKeyIdSize];
  if (!ReadAt(file, engine::kOffsetKeyId, wanted, sizeof wanted)) ThrowQM(QM_READ_FAILED, encryptedFile);
  file.Close();
  // All 16 bytes count: a key ID may hold zero bytes anywhere.
  if (IsZero(wanted, sizeof wanted)) return "NULL";

  for (const std::string& candidate : candidates) {
    uint8_t keyId[CSymKey::kKeyIdSize];
    // Candidates shorter than 16 bytes are passed over. The first match in listing order wins, so
    // copies of one key file give whichever is listed first.
    if (ReadKeyIdOfKeyFile(candidate, keyId) && std::memcmp(keyId, wanted, sizeof wanted) == 0)
      return candidate;
  }
  return "";
}

bool ReadKeyFileFacts(const std::string& path, KeyFileFacts& facts) {
  File file = File::Open(path, Access::Read, Share::ReadWrite, Disposition::OpenExisting);
  if (!file.IsOpen()) return false;
  uint8_t keyId[CSymKey::kKeyIdSize];
  // Reset before any check, so a false return after opening leaves nothing from an earlier call.
  facts = KeyFileFacts{};
  facts.size = file.Size();
  if (facts.size < int64_t(sizeof keyId) || !file.ReadExact(keyId, sizeof keyId)) return false;
  facts.keyId = platform::KeyIdToGuid(keyId);
  for (unsigned id = 0; id < kAlgorithmCount; ++id) {
    const AlgorithmInfo* info = FindAlgorithm(id);
    // Only each cipher's longest key length is tried, so a key file is recognised by 16 + longest
    // key + block size; several ids can match one size.
    if (facts.size == int64_t(CSymKey::kKeyIdSize + info->maxKeyLength + info->blockSize))
      facts.algorithms.push_back(id);
  }
  return true;
}

std::string DescribeKeyFile(const std::string& name, const KeyFileFacts& facts) {
  if (facts.algorithms.empty())
    return name + " is not a Quillmark key file: its length (" + std::to_string(facts.size) +
           " bytes) fits no cipher.";
  std::string ciphers;
  for (size_t i = 0; i < facts.algorithms.size(); ++i) {
    const AlgorithmInfo* info = FindAlgorithm(facts.algorithms[i]);
    // Separators give "A", "A or B" and "A, B or C": the last name gets " or ", and the earlier
    // ones get ", ".
    if (i > 0) ciphers += i + 1 == facts.algorithms.size() ? " or " : ", ";
    // Shows the longest key in bits; for example, 32 bytes appears as a 256-bit key.
    ciphers += std::string(info->displayName) + " (" + std::to_string(info->maxKeyLength * 8) + "-bit key)";
  }
  return name + " is a Quillmark key file.\n\nKey ID: " + platform::GuidToString(facts.keyId) +
         "\nCipher: " + ciphers + "\n\nThe key itself is not shown.";
}

}  // namespace qm::crypto
