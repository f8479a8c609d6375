#pragma once
// The archive operations: list, content, add, extract, remove, extract and
// remove, open an entry and replace an entry. Each takes a request and hands
// back what happened; none of them shows anything, except the questions its
// steps ask through the user-interface port (replace an archived file,
// overwrite an extracted one) and the desktop opener's notices.
// Called on the thread that owns the progress sink; the sink is pumped there.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operations/outcome.h"
#include "operations/output_policy.h"
#include "platform/api.h"
#include "platform/win_types.h"

namespace qm::progress {
class Sink;
}

namespace qm::ops {

// Where an archive operation ended when it did not end well. The exports
// have always passed a failure in opening the archive (or in appending a
// replacement) to their guard, but shown one in the work on the entries
// themselves and returned success; the stage lets them go on doing so.
enum class ArchiveStage {
  Open,         // opening the archive, checking the key, reading the entries
  Replacement,  // appending the file that replaces an entry
  Entries,      // working through the entries; what was done before stands
};

struct ArchiveOutcome : Outcome {
  ArchiveStage stage = ArchiveStage::Open;
  // Adding and replacing, once the archive is open: the algorithm/mode code
  // its entries are written with (the first entry's), for a front end's
  // caution about the mode.
  uint8_t algMode = 0;
};

struct ArchiveRequest {
  std::string archive;
  KeyMaterial key;  // a null borrowed key fails the key check with code 51 or 55
  progress::Sink* progress = nullptr;
};

// One entry as the list shows it.
struct ArchiveEntryFacts {
  std::string name;  // with its folder, '\\'-separated
  uint32_t size = 0;
  uint32_t packed = 0;  // bytes of the entry after its header
  uint32_t offset = 0;  // where the entry starts in the archive
  FILETIME creation{};
  FILETIME lastWrite{};
};

// The entries by name (a later entry of a name replaces an earlier one), in
// name order without regard to case; names that differ only in case are
// listed each.
QM_API ArchiveOutcome ListArchive(const ArchiveRequest& request, std::vector<ArchiveEntryFacts>& entries);

// Every entry in file order, duplicates included, as its header gives it
// (`packed` stays 0); `onEntry` may throw to end the walk.
struct ArchiveContentRequest : ArchiveRequest {
  std::function<void(const ArchiveEntryFacts&)> onEntry;
};
ArchiveOutcome ArchiveContent(const ArchiveContentRequest& request);

struct AddToArchiveRequest : ArchiveRequest {
  std::string baseFolder;          // stored names are relative to it; empty: each path's folder
  std::vector<std::string> files;  // files and folders
  uint8_t code = 0;                // algorithm and mode of a new archive; 0 = 1
  bool mustExist = false;          // a missing archive fails with code 7 instead of being made
  // Wipe each original once its entry stands; unset: the "WIPE" setting.
  std::optional<bool> wipeOriginals;
};
// Creates the archive when it is missing; `done` counts the files listed.
// A name that differs only in case from another of the run or the archive
// clashes as an equal one does ("FILE EXISTS"); a file that a clash kept
// out is not wiped and the outcome fails with a message naming it. So does a
// file that was to replace an archived one whose removal failed: the
// archived one stays and the adding goes on with the rest.
QM_API ArchiveOutcome AddToArchive(const AddToArchiveRequest& request);

struct ExtractRequest : ArchiveRequest {
  bool all = false;                // every entry; else `names`
  std::vector<std::string> names;
  std::string destination;
  ExistingOutputRule existing;     // checked once the names are found
  bool removeIncomplete = false;   // as a DecryptRequest's
};
// Refused (nothing extracted) when a name is not in the archive, or matches
// several entries only without regard to case; the same holds for removing,
// opening and replacing.
QM_API ArchiveOutcome ExtractFromArchive(const ExtractRequest& request);

struct RemoveRequest : ArchiveRequest {
  std::vector<std::string> names;
  bool extractFirst = false;       // extract each into `destination` before it goes
  std::string destination;
  ExistingOutputRule existing;     // extracting first: checked once the names are found
  bool removeIncomplete = false;   // extracting first: as a DecryptRequest's
};
// A removal that empties the archive deletes it: Failed with code 57.
// Extracting first, a name not in the archive is Refused before anything is done.
QM_API ArchiveOutcome RemoveFromArchive(const RemoveRequest& request);

// Bytes of an archive that hold no intact entry: [start, end). `name` is
// the entry's when its header survived there, else empty.
struct LostStretch {
  std::string name;
  uint64_t start = 0;
  uint64_t end = 0;
};

// One entry as a test found it: `failure` empty when it checked out. A
// damaged one also gives the bytes it spans; `name` is empty for a stretch
// where no header survived.
struct EntryCheck {
  std::string name;
  std::string failure;
  uint64_t start = 0;
  uint64_t end = 0;
};
// Checks the key and then every entry as extracting it would (its
// checksum, stored name, chunks and size) without writing anything. A
// damaged entry or stretch is recorded in `checks` (after the good ones,
// in the archive's order) and the test goes on past it to the next intact
// entry; the outcome then fails with code 54 (QM_BAD_CHECKSUM) and the
// number of damaged ones in `skipped`, `done` counting the good ones.
QM_API ArchiveOutcome TestArchive(const ArchiveRequest& request, std::vector<EntryCheck>& checks);

struct SalvageRequest : ArchiveRequest {
  std::string destination;
  ExistingOutputRule existing;  // checked once the intact entries are known
};
// What a salvage got out: the entries written, in list order, and what was
// lost, in the archive's order.
struct SalvageReport {
  std::vector<std::string> recovered;
  std::vector<LostStretch> lost;
};
// Extracts every intact entry of a damaged archive, which is opened for
// reading only and never changed: the walk goes on past each damaged
// stretch to the next entry whose header, length and checksum check out.
// `done` counts the entries written and `skipped` those the output rule
// kept. Done when nothing was lost; otherwise Failed with code 54 and a text
// that counts the losses.
QM_API ArchiveOutcome SalvageArchive(const SalvageRequest& request, SalvageReport& report);

struct OpenEntryRequest : ArchiveRequest {
  std::string name;
  std::string tempPath;  // where the plain copy goes, readable by its owner only
};
// The outcome is a success when the entry was decrypted, whether or not a
// program took it (the opener's notices say so); `opened` tells which.
QM_API ArchiveOutcome OpenArchiveEntry(const OpenEntryRequest& request, bool* opened = nullptr);

struct ReplaceEntryRequest : ArchiveRequest {
  std::string name;
  std::string source;
};
// Refused (stage Entries) when the archive holds no entry `name`.
QM_API ArchiveOutcome ReplaceArchiveEntry(const ReplaceEntryRequest& request);

}  // namespace qm::ops
