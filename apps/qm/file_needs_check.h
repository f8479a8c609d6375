#pragma once
// What a command checks before it asks for any secret: that the file is an
// encrypted one at all, that the secret the options give is of the kind the
// file needs, and, for a public-key archive, the one-step open with the
// private key's password. Each failure names the file and says what would
// open it.
#include <memory>
#include <string>

#include "key_source.h"
#include "operations/file_needs.h"
#include "operations/pk_archive_ops.h"
#include "platform/secret.h"

namespace qmcli {

// How a command comes by a secret when no option names one.
enum class WithoutSource {
  AsksPassphrase,  // it asks for a passphrase (the archive commands)
  AsksWhatFits,    // the library asks for what the file needs (decrypt, verify)
};

// Throws Failure, with a hint, when `path` is no encrypted file, is damaged,
// or needs another kind of secret than the options give (or than the
// command asks for). A file that cannot be read, a public-key archive whose
// key the user holds and a session secret (known only once loaded) pass on.
void RequireFittingSecret(const std::string& path, const KeySourceOptions& key, WithoutSource without);
void RequireFittingSecret(const qm::ops::FileFacts& facts, const std::string& path, const KeySourceOptions& key,
                          WithoutSource without);
// The same without throwing: the message, or an empty text when it may fit.
std::string FittingSecretProblem(const std::string& path, const KeySourceOptions& key, WithoutSource without);
// The same for a file already examined.
std::string FittingSecretProblem(const qm::ops::FileFacts& facts, const std::string& path,
                                 const KeySourceOptions& key, WithoutSource without);

// For a public-key archive: asks the private key's password (from
// --passphrase-file or --passphrase-fd, else on the terminal), unwraps the
// archive key and returns the private copy the archive operations run on.
// Null for any other file. Throws Failure, naming the key the archive
// needs, when the user does not hold it, and when it cannot be opened.
std::unique_ptr<qm::ops::PKArchiveCopy> OpenIfPKArchive(const std::string& path, const KeySourceOptions& key);

// The archive as the archive operations take it: its path and the key the
// options give, or, for a public-key archive, the private copy opened with
// the private key's password and the archive key. The secret is checked
// against the archive before it is asked for.
class ArchiveKey {
 public:
  // `confirm` and `newDataCode` as KeySource's, for an archive about to be made.
  ArchiveKey(const std::string& archive, const KeySourceOptions& options, bool confirm = false,
             uint8_t newDataCode = 0);
  const std::string& Path() const { return m_copy ? m_copy->Path() : m_archive; }
  void CopyTo(qm::ops::KeyMaterial& key) const;

 private:
  std::string m_archive;
  std::unique_ptr<qm::ops::PKArchiveCopy> m_copy;
  std::unique_ptr<KeySource> m_key;
};

// The commands that change an archive do not change a public-key archive.
void RefuseChangingPKArchive(const std::string& path);

// The private key's password on the terminal, as the console asks it.
bool AskPrivateKeyPasswordOnTerminal(const std::string& recipient, qm::platform::Secret& password);

}  // namespace qmcli
