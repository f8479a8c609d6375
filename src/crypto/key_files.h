#pragma once
// Whole-file reading and writing for key files, and the search for the key
// file that fits an encrypted file.
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/algorithm.h"
#include "platform/api.h"
#include "platform/win_types.h"

class CSymKey;

namespace qm::crypto {

// Reads the whole file into `buffer`, growing it when it is smaller (the old
// storage is wiped). Returns false without touching `buffer` or `size` when
// the file cannot be opened; a failure after opening also shows
// "Cannot open file.".
QM_API bool ReadWholeFile(Bytes& buffer, const std::string& path, uint32_t* size);

// Creates `path` and writes `length` bytes. With `replace` clear an existing
// file is never replaced; FILE_ATTRIBUTE_READONLY in `attributes` makes the
// file readable by its owner only (mode 0400). Throws code 4 with the path
// when the file cannot be created, code 1 when writing fails.
QM_API void WriteWholeFile(const std::string& path, const uint8_t* bytes, uint32_t length, bool replace,
                    uint32_t attributes);

// Writes the key's file image (key ID, key, IV; 16 + K + B bytes) to a new,
// owner-read-only file; never replaces one.
void WriteKeyFile(const CSymKey& key, const std::string& path);

// Looks in `folder` for the key file whose first 16 bytes equal the key ID of
// the encrypted file's first entry. Returns its path, "PASS" for a file
// encrypted with a passphrase, "NULL" for a file whose key ID is all zero,
// or "" when the folder holds no key file or none fits.
QM_API std::string FindKeyFile(const std::string& folder, const std::string& encryptedFile);

// What a key file tells about itself without its key: the key ID it begins
// with and the ciphers whose key files have its length (a key file names no
// cipher, and some share a length).
struct KeyFileFacts {
  GUID keyId{};
  int64_t size = 0;
  std::vector<unsigned> algorithms;  // ids whose key files are `size` bytes long
};
// Reads the key ID and the length only; the key bytes are never read. False
// when the file cannot be opened or is shorter than a key ID.
QM_API bool ReadKeyFileFacts(const std::string& path, KeyFileFacts& facts);
// The user's description of the key file `name`: the key ID and the ciphers
// with their key lengths, or why it is no key file.
QM_API std::string DescribeKeyFile(const std::string& name, const KeyFileFacts& facts);

}  // namespace qm::crypto
