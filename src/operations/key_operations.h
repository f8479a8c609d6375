#pragma once
// Key files: making a new random key in a new key file, and finding the key
// file an encrypted file needs.
#include <cstdint>
#include <string>

#include "operations/outcome.h"
#include "platform/api.h"

namespace qm::ops {

struct KeyFileRequest {
  uint8_t algMode = 1;  // the algorithm fixes the key's lengths; the mode plays no part
  std::string path;     // the key file to create; an existing one is never replaced
};

// Done with the new key's ID ("{XXXXXXXX-...}") as subject.
QM_API Outcome GenerateKeyFile(const KeyFileRequest& request);

struct FindKeyRequest {
  std::string folder;         // where the key files (*.qmk) are
  std::string encryptedFile;  // the encrypted file or archive
};

// Done with the key file's path as subject; Refused, with the reason as
// text, when the file was encrypted with a passphrase, carries no key ID,
// or no key file of the folder fits.
QM_API Outcome FindKeyFile(const FindKeyRequest& request);

}  // namespace qm::ops
