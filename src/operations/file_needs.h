#pragma once
// What a file needs to be opened, told from its first bytes before any
// secret is asked for: it is no encrypted file at all, its header is
// damaged, it was encrypted with a passphrase or with a key file (the flags
// byte says which), or it is a public-key archive for someone's private
// key. Front ends ask for the right secret with it, refuse a secret of the
// wrong kind before any work, and explain a failure with the file's name;
// the library's own messages stay as they are.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/key_kind.h"
#include "platform/api.h"

namespace qm::ops {

enum class FileNeed {
  Unreadable,    // missing, empty or not readable: the operation's own failure tells why
  NotEncrypted,  // its first byte is neither an entry's nor a public-key archive's version
  Damaged,       // the version byte fits but the header around it does not
  Passphrase,
  KeyFile,       // key material: a key file, or a session key
  PrivateKey,    // a public-key archive: the private key's password
};

// The kind from the file's first bytes and its size alone: `lead` holds the
// first `length` bytes (at most kNeedLeadBytes are looked at). The file's
// size tells a header whose lengths run past its end.
inline constexpr size_t kNeedLeadBytes = 39;
FileNeed NeedFromLead(const uint8_t* lead, size_t length, uint64_t fileSize);

struct FileFacts {
  FileNeed need = FileNeed::Unreadable;
  // KeyFile: the key ID the entry names; PrivateKey: the recipient's key ID;
  // both in the GUID text form.
  std::string keyId;
  // PrivateKey: "Name <e-mail>" as the key rings know the recipient (empty
  // when neither does) and whether the private key ring holds the key.
  std::string recipient;
  bool privateKeyHeld = false;
  // Its first bytes are an entry's (version, flags, algorithm/mode code),
  // as the desktop's file-type table tells an encrypted file, even when the
  // rest of its header is damaged.
  bool leadIsEntry = false;
};

// Reads the first bytes of `path` (and for a public-key archive the key
// rings); never asks or shows anything.
QM_API FileFacts ExamineFile(const std::string& path);

// One sentence about what the file needs, naming it as `shown`: "X is not
// an encrypted file.", "X was encrypted with a passphrase.", "X is a
// public-key archive for NAME (key {ID}): your private key ring holds no
// key for it.", ...
QM_API std::string DescribeNeed(const FileFacts& facts, const std::string& shown);

// Why a secret of kind `given` cannot open the file, or an empty text when
// it may (whether it is the right one only trying tells). A file that no
// secret opens (not encrypted, damaged, a public-key archive whose key the
// user does not hold) gets its description whatever is given.
QM_API std::string SecretMismatch(const FileFacts& facts, crypto::KeyKind given, const std::string& shown);

// Whether nothing can open the file: not encrypted, damaged, or a
// public-key archive for a key the user does not hold.
QM_API bool NothingOpens(const FileFacts& facts);

}  // namespace qm::ops
