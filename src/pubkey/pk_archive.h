#pragma once
// Public-key archives: an ordinary archive whose entries are encrypted with a
// random archive key, behind a header that carries that key wrapped with the
// recipient's RSA public key (RSAES-OAEP with SHA-1):
//   version byte, 16-byte recipient key ID, u32 L, L bytes of wrapped key
// (the sizes are in engine/format/format_constants.h).
// The recipient turns one back into a key file and a plain archive.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <cryptopp/secblock.h>

class CException;
class CSymKey;
class CPublicKey;
namespace qm::platform {
class Secret;
}
namespace qm::progress {
class Sink;
}
namespace qm::platform {
class File;
}

namespace qm::pubkey {

// Public-key archives always use AES in mode 3.
constexpr uint8_t kPKArchiveCode = 3;

// Writes the header for `recipient` and appends `files` as key-based entries.
// The archive key is `archiveKey` when given, else a new random one. The
// archive appears under `path` only once it holds its entries. A failure
// while adding the files does not end the call: it goes to `addingFailed`
// (which takes it over) at once, and the archive stands when files were
// added before it.
using AddingFailed = std::function<void(CException* failure)>;
void CreatePKArchive(const std::string& path, const std::vector<std::string>& files, const CSymKey* archiveKey,
                     const CPublicKey& recipient, qm::progress::Sink* progress, const AddingFailed& addingFailed);

// The questions a decryption asks. The password question names the key as
// "Name <e-mail>"; an empty password is an answer. The outputs question gets
// both names as proposals; it is asked again while an answer names an
// existing file. Each returns false when the user cancelled.
using AskPrivateKeyPassword = std::function<bool(const std::string& recipient, platform::Secret& password)>;
using AskArchiveOutputs = std::function<bool(std::string& keyPath, std::string& archivePath)>;

enum class PKDecryptEnd {
  Written,            // the key file and the plain archive were written
  NoPrivateKey,       // the user holds no private key the archive was made for
  PasswordCancelled,  // the password question was cancelled
  OutputsCancelled,   // the outputs question was cancelled
};

struct PKDecryptResult {
  PKDecryptEnd end = PKDecryptEnd::Written;
  std::string keyPath;
  std::string archivePath;
};

// Finds the private key the archive was made for, asks for its password and
// for the two output names, and writes the archive key as a key file and
// the entries as a plain archive.
PKDecryptResult DecryptPKArchive(const std::string& path, const AskPrivateKeyPassword& askPassword,
                                 const AskArchiveOutputs& askOutputs, qm::progress::Sink* progress);

// What a public-key archive's header says before any key is used: whose key
// it was made for and where its entries begin. Raises code 53 for another
// version byte and code 54 when the header is cut short or its wrapped key
// runs past the end of the file.
struct PKArchiveHeader {
  uint8_t recipient[16] = {};
  uint64_t entries = 0;
};
PKArchiveHeader ReadPKArchiveHeader(const std::string& path);

// Whom the key `keyId` belongs to, as the user's key rings know it: "Name
// <e-mail>" from the private key ring when the user holds the private key,
// else from the public key ring, else empty. Reads quietly: a ring that
// cannot be read knows no one.
struct RecipientFacts {
  bool privateKeyHeld = false;
  std::string owner;
};
RecipientFacts FindRecipient(const uint8_t* keyId);

// The first half of a decryption: finds the private key, asks its password
// and unwraps the archive key block into `block`, with the offset of the
// entries in `entries`. Written means unwrapped; NoPrivateKey and
// PasswordCancelled end it as they end a decryption. A wrong password
// raises the cipher library's decoding error.
PKDecryptEnd UnwrapPKArchiveKey(const std::string& path, const AskPrivateKeyPassword& askPassword,
                                CryptoPP::SecByteBlock& block, uint64_t& entries);

// Copies the entries behind the header (from `entries` on) into the open
// `output`, named `outputName` in messages; a public-key archive with no
// entry raises code 54.
void CopyPKArchiveEntries(const std::string& path, uint64_t entries, platform::File& output,
                          const std::string& outputName, qm::progress::Sink* progress);

// "Your current private keys file does not contain ...".
extern const char kNoPrivateKeyText[];

}  // namespace qm::pubkey
