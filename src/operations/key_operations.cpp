/*
 * Wraps key-file creation and key-file lookup in Attempt, so a library exception becomes a Failed
 * or Cancelled outcome instead of leaving the operation.
 */
#include "operations/key_operations.h"

#include "crypto/key_files.h"
#include "engine/files/crypt_processor.h"
#include "platform/guid.h"

namespace qm::ops {

Outcome GenerateKeyFile(const KeyFileRequest& request) {
  return Attempt([&](Outcome& outcome) {
    CCryptProcessor processor;
    // The mode must be set before GenerateNewKey, since the algorithm fixes the key's lengths.
    processor.SetAlgMode(request.algMode);
    CSymKey& key = processor.Key();
    key.GenerateNewKey();
    crypto::WriteKeyFile(key, request.path);
    outcome.subject = platform::GuidToString(key.GetKeyID());
  });
}

Outcome FindKeyFile(const FindKeyRequest& request) {
  return Attempt([&](Outcome& outcome) {
    const std::string found = crypto::FindKeyFile(request.folder, request.encryptedFile);
    const char* refusal = nullptr;
    // The finder answers with a path, or with "PASS", "NULL" or an empty string; each of the last
    // three becomes Refused.
    if (found == "PASS")
      refusal = "File is not encrypted with key.";
    else if (found == "NULL")
      refusal = "File being decrypted does not contain key ID. File with encryption key cannot be found automatically.";
    else if (found.empty())
      refusal = "Key not found.";
    if (refusal) {
      outcome.status = Status::Refused;
      outcome.text = refusal;
    } else {
      outcome.subject = found;
    }
  });
}

}  // namespace qm::ops
