#pragma once
// Quick Encrypt: the files of a selection straight into a destination set up
// in advance (a folder or an existing archive), with no dialog. The run holds
// no windows of its own: the front end (the desktop's tray status, `qm
// quick`'s terminal) gives the progress sink and the running flag it clears
// to break, and every question goes through the UI port.
//
// Keys: the session key when "USE SESSION KEY" says so and the manager
// holds one; otherwise a new random key that is written to a key file in the
// key folder before anything is encrypted with it (one per file with "NEW
// KEY", else one for the whole run), so no file is ever encrypted with a key
// that is not stored. An archive keeps its own key: without a session key
// the archive's passphrase or key is asked and checked before anything is
// added.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "operations/file_operations.h"
#include "operations/outcome.h"
#include "platform/api.h"
#include "platform/win_types.h"
#include "platform/window.h"

namespace qm::progress {
class Sink;
}

namespace qm::quick {

inline constexpr char kFolderMissingText[] =
    "Target folder not found:\n%s\n\nDo you want to check \"Quick Encrypt\" settings?";
inline constexpr char kArchiveMissingText[] =
    "Target archive not found:\n%s\n\nDo you want to check \"Quick Encrypt\" settings?";
inline constexpr char kKeyFolderMissingText[] =
    "Directory for storing encryption keys is not found:\n%s\n\nWould you like to set Quick Encrypt settings?";

// The dispatcher's commands: 7 into the folder of the first file, 7 + N
// into the destination "Quick Item N".
inline constexpr int kFolderOfFirstCommand = 7;
inline constexpr int kLastItem = 20;
// The Preferences tab the missing-destination questions open: Quick Encrypt,
// the fifth tab (Algorithms, Encryption, General, Paths, Quick Encrypt, ...).
// The product's older builds said "page 3" and showed Paths, where nothing
// about the destination can be set.
inline constexpr int kQuickEncryptPage = 4;

// "Quick Item N" (1-20).
QM_API std::string ItemName(int item);

struct Destination {
  std::string path;  // a folder without its trailing separator, or an archive
  bool folder = false;
};

// The destination a command names: command 7 the folder of the first path
// (its parent when that path is a folder), 8 and up the value "Quick Item
// N" of the Quick Encrypt key, where a value ending in '/' (or '\', as
// earlier builds wrote it) is a folder and any other an archive. Throws code
// 2 for a negative command, a value that is missing or shorter than two
// characters, or a first path that names nothing.
Destination ResolveDestination(int command, const std::vector<std::string>& paths);

// The path of a new key file in `keyFolder` for `source`. By name: the
// source's file name, then "1", "2", ... appended in turn while the key file
// is taken ("report.doc", "report.doc1", "report.doc12"). By time: the high
// and low halves of `now` as "%x%x", cut to 8 characters, both halves one
// higher while taken. Each followed by the key files' extension.
QM_API std::string KeyFilePath(const std::string& keyFolder, const std::string& source, bool byName,
                        FILETIME now);

// What a run found missing in its settings, for a front end that says so
// instead of asking.
enum class MissingSetting {
  DestinationFolder,   // the destination names a folder that does not exist
  DestinationArchive,  // the destination names an archive that does not exist
  KeyFolder,           // "KEY FOLDER" is empty or names no folder
};

// What a run made, for the front end to name.
struct QuickReport {
  std::vector<std::string> outputs;   // encrypted files and new archives, as written
  std::string addedTo;                // the existing archive the files were added to
  std::vector<std::string> keyFiles;  // the key files made and kept, each before its outputs
  bool sessionKey = false;            // the session's secret was used
};

struct QuickRequest {
  std::vector<std::string> paths;
  int command = kFolderOfFirstCommand;
  HWND owner = nullptr;                         // of the questions and the Preferences sheet
  progress::Sink* progress = nullptr;           // may be null
  const std::atomic<bool>* running = nullptr;   // cleared to break the run; null: never
  // The archive's secret when no session key is used (keyBased: the
  // archive was written with a key rather than a passphrase). Empty: the UI
  // port asks (a passphrase without echo, or a key file's path).
  ops::KeyQuestion askArchiveKey;
  // Asked for each output that stands already, whatever "OVERWRITE" says:
  // true replaces it, false keeps it and skips the file. Empty: the UI port
  // asks "The file already exists. Overwrite?" (Yes/No).
  std::function<bool(const std::string& path)> askReplace;
  // Told instead of asking the question that offers Preferences, when the
  // destination or the key folder is missing (`path`: what the setting
  // holds, empty when it holds nothing). Empty: the UI port asks.
  std::function<void(MissingSetting what, const std::string& path)> missing;
  // When given, filled with what the run made, whether or not it ended well.
  QuickReport* report = nullptr;
};

// Done when every file reached its destination; a file whose output was
// kept (the user said No, or another file of the run has its output's name)
// is counted in `skipped` and never wiped. Refused (reported) when the
// destination or the key folder is missing, after the question that may
// open Preferences; Cancelled when the user broke the run or cancelled the
// archive's key question; Failed with the held failure otherwise (code 2 for
// a destination that cannot be resolved). Files finished before a break or a
// failure stay finished; the one in progress leaves nothing behind.
QM_API ops::Outcome QuickEncrypt(const QuickRequest& request);

}  // namespace qm::quick
