#pragma once
// The user-level operations on single files: encrypting files one by one or
// into a new archive, encrypting one file to a named destination, decrypting
// encrypted files, and byte strings in memory. Each takes a request and
// hands back an Outcome; nothing here asks the user except through the
// request's callbacks and the UI port. Called on the caller's thread; the
// progress sink is pumped on that thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operations/outcome.h"
#include "operations/output_policy.h"
#include "platform/api.h"

namespace qm::progress {
class Sink;
class RunView;
}  // namespace qm::progress

namespace qm::ops {

// What the sources came to once gathered (folders expanded).
struct SourceSummary {
  unsigned files = 0;
  uint64_t totalSize = 0;
};

struct EncryptRequest;
// Called once the sources are gathered and the settings read, before any
// option or the key is used: a front end that decides from the list (the
// output, the key) fills them in here. False cancels.
using EncryptPrepare = std::function<bool(const SourceSummary& sources, EncryptRequest& request)>;

struct EncryptRequest {
  std::vector<std::string> paths;       // files and folders
  // Per path, the folder its archive entry name is counted from (a list
  // gathered earlier keeps its folders this way); missing or empty: the
  // folder that holds the path.
  std::vector<std::string> roots;
  // Separately: the output file for one source (empty: the first path with
  // the encrypted file's extension); for several a folder, below which each
  // output keeps its source's folders from the root (so two files of one
  // name in two folders stay two), or empty for beside each source. Into
  // an archive: the archive's path.
  std::string output;
  uint8_t algMode = 0;                  // 1-40; 0 keeps the "MODE" setting
  std::optional<bool> compress;         // unset: the "COMPRESS" setting
  // Wipe each source once its output stands; unset: the "WIPE" setting. A
  // source whose output was not written is never wiped.
  std::optional<bool> wipeOriginals;
  KeyMaterial key;
  progress::Sink* progress = nullptr;   // its range is set to the sources' total size
  EncryptPrepare prepare;
  ExistingOutputRule existing;          // applied after `prepare`
  // Separately: an output path over 260 characters is asked about (rename
  // or skip); true holds it to the file system's limits instead, and a name
  // the file system cannot take fails the file (a front end with no Save As).
  bool systemPathLimits = false;
  // Separately: not -1, a descriptor (a pipe) whose bytes, read to its end,
  // are the one source; `paths` then holds only the name it is recorded
  // under, and `output` must be given. Nothing of it is copied to disk.
  int sourceStream = -1;
};

// Refused with code 3 (QM_OPEN_FAILED) and the path as subject when a
// source cannot be read; Cancelled when `prepare` says no. `done` counts
// the outputs written, `skipped` the ones the user chose to keep.
QM_API Outcome EncryptFiles(EncryptRequest& request);
// Into an archive, a source whose entry name equals another's without
// regard to case clashes with it as "FILE EXISTS" says; the one kept out is
// not wiped, and the outcome fails (code 0) with a message naming it.
QM_API Outcome EncryptIntoArchive(EncryptRequest& request);

// One file into one encrypted file at a given path, replaced when it exists;
// no settings, no questions. algMode 0 means 1.
struct EncryptFileRequest {
  const char* source = nullptr;
  const char* destination = nullptr;
  uint8_t algMode = 0;
  KeyMaterial key;
  progress::Sink* progress = nullptr;
};
Outcome EncryptFileTo(EncryptFileRequest& request);

// Asks for what opens the first file (a passphrase when `keyBased` is
// false, else key material) and fills `key`; false when the user cancelled.
using KeyQuestion =
    std::function<bool(bool keyBased, const std::string& firstPath, KeyMaterial& key)>;

// How often a person is asked for a decryption key before the run fails.
inline constexpr unsigned kKeyTries = 3;

struct DecryptRequest {
  std::vector<std::string> paths;
  std::string destination;              // empty: beside each encrypted file
  // The key question; when empty the UI port asks (a passphrase without
  // echo, or a key file's path).
  KeyQuestion askKey;
  // A person answers `askKey`: a passphrase or key that does not open the
  // first file is told through the UI port and asked for again, up to
  // kKeyTries in all; the last wrong one fails the run as a single try does.
  // Left false, one wrong answer fails it (a key given in advance would only
  // fail again).
  bool askAgain = false;
  progress::Sink* progress = nullptr;   // null: one that never cancels
  progress::RunView* view = nullptr;
  ExistingOutputRule existing;          // checked once the key checks out
  // Check every file (key, checksum, every chunk) without writing anything:
  // no output, no temporary, `destination` unused.
  bool checkOnly = false;
  // A write that fails part way (a full disk) removes the incomplete output
  // where no file stood; left false it stays under the output's name, as the
  // exports have always left it.
  bool removeIncomplete = false;
  // Decrypt the one file into this open descriptor (standard output, a
  // pipe), which the operation takes over, instead of a file: the file is
  // checked whole first (key, checksum, every chunk), so nothing reaches the
  // stream from a file that does not check out, and no plain byte is
  // written anywhere else. `destination` is unused.
  int outputStream = -1;
};

// Done when every file was decrypted. Otherwise the run has shown its
// failure through the UI port already (`reported`): Refused for a file of a
// newer version, Cancelled for a cancelled key question, Failed when the
// run stopped part-way. Failures before the run (no files, the first file
// unreadable) are held as usual.
QM_API Outcome DecryptFiles(DecryptRequest& request);

enum class Direction { Encrypt, Decrypt };

// Byte strings in memory, as the string exports take them: *outputLength
// is the capacity on the way in and the length on the way out. algMode 0
// means 1.
struct StringRequest {
  Direction direction = Direction::Encrypt;
  const uint8_t* input = nullptr;
  int32_t inputLength = 0;
  uint8_t* output = nullptr;
  uint32_t* outputLength = nullptr;
  int32_t algMode = 0;
  KeyMaterial key;
  progress::Sink* progress = nullptr;
};
QM_API Outcome TransformString(StringRequest& request);

}  // namespace qm::ops
