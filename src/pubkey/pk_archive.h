#pragma once
// Public-key archives: an ordinary archive whose entries are encrypted with a
// random archive key, behind a header that carries that key wrapped with the
// recipient's RSA public key (RSAES-OAEP with SHA-1):
//   version byte, 16-byte recipient key ID, u32 L, L bytes of wrapped key
// (the sizes are in engine/format/format_constants.h).
// The recipient turns one back into a key file and a plain archive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSymKey;
class CPublicKey;
namespace qm::progress {
class Sink;
}

namespace qm::pubkey {

// Public-key archives always use AES in mode 3.
constexpr uint8_t kPKArchiveCode = 3;

// Writes the header for `recipient` and appends `files` as key-based entries.
// The archive key is `archiveKey` when given, else a new random one. The
// archive appears under `path` only once it holds its entries; failures of
// the adding itself are shown and end the call normally.
void CreatePKArchive(const std::string& path, const std::vector<std::string>& files,
                     const CSymKey* archiveKey, const CPublicKey& recipient, qm::progress::Sink* progress);

// Finds the private key the archive was made for, asks for its password and
// for the two output names, and writes the archive key as a key file and
// the entries as a plain archive. Returns quietly when the user cancels or
// holds no fitting private key (after saying so).
void DecryptPKArchive(const std::string& path, qm::progress::Sink* progress);

}  // namespace qm::pubkey
