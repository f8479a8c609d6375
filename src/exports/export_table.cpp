/*
 * Keeps one static table of 38 rows, ordinals 0 to 36 plus HashSHA by name, each tying a number
 * and a name to an export's address and the guard policy it runs in. Exports hands out the whole
 * table as a span, FindOrdinal and QMGetOrdinal find rows by number, and PolicyAt finds them by
 * address, which is how PolicyOf gives each shim its guard. Each lookup scans the rows in order,
 * so the first matching row wins. An address not in the table gets a plain policy.
 */
#include "exports/export_table.h"

#include <array>

#include "qmprocs/qmprocs.h"

// Ordinals 34 and 35 are reserved: present, doing nothing.
extern "C" int QMReserved34() { return 0; }
extern "C" int QMReserved35() { return 0; }

namespace qm::exports {

namespace {

using frame::GuardPolicy;
using Framework = GuardPolicy::Framework;

// Turns a function pointer into the untyped address stored in a row; PolicyOf casts the same
// function the same way, so PolicyAt's comparison finds the row.
template <typename Function>
void* At(Function* function) {
  return reinterpret_cast<void*>(function);
}

// Every clause catches and the last one shows `lastResort`.
constexpr GuardPolicy Reports(const char* lastResort) {
  // Only the last resort is named, so every other field keeps GuardPolicy's default member value.
  return GuardPolicy{.lastResort = lastResort};
}

constexpr const char* kUnknown = "Unknown error.";

using frame::OwnFailuresOnly;
constexpr const char* kPkArchive = "Unknown error: QMCreatePKArchive";

// The table is a function-local static, built on the first call from any translation unit, so a
// PolicyOf static elsewhere that runs early still finds it filled.
const std::array<Export, 38>& Table() {
  static const std::array<Export, 38> table{{
      {0, "Proc", At(&Proc), Reports("Unknown error: PROC.")},
      {1, "ExportArchiveContent", At(&ExportArchiveContent),
       {.framework = Framework::None, .passOnQM = true,
        .lastResort = "Unknown error: ExportArchiveContent "}},
      {2, "AFTA", At(&AFTA), Reports("Unknown error: AFTA")},
      {3, "DAF", At(&DAF), Reports("Unknown error: DAF")},
      {4, "DSF", At(&DSF), Reports("Unknown error: DSF")},
      {5, "DELF", At(&DELF),
       {.framework = Framework::QMOnly, .passOnEmptyArchive = true, .lastResort = "Unknown error: DELF"}},
      // DRF's last resort names DSF.
      {6, "DRF", At(&DRF),
       {.framework = Framework::QMOnly, .passOnEmptyArchive = true, .lastResort = "Unknown error: DSF"}},
      {7, "OF", At(&OF), {.framework = Framework::QMOnly, .lastResort = "Unknown error: OF"}},
      {8, "REFR", At(&REFR), {.framework = Framework::QMOnly, .lastResort = "Unknown error: REFR"}},
      {9, "WPF", At(&WPF), Reports("Unknown error: WPF")},
      // The dialogs of 10-13 run without a guard.
      {10, "QMEnterKey", At(&QMEnterKey), Reports(kUnknown)},
      {11, "QMDecryptKeyPrompt", At(&QMDecryptKeyPrompt), Reports(kUnknown)},
      {12, "QMEnterPassphrase", At(&QMEnterPassphrase), Reports(kUnknown)},
      {13, "QMKeyWizard", At(&QMKeyWizard), Reports(kUnknown)},
      // 14-16 and 18 report through ReportErrorText and the guard of 17 / 19.
      {14, "QMReadPublicKeys", At(&QMReadPublicKeys), Reports(kUnknown)},
      {15, "QMReadPrivateKeys", At(&QMReadPrivateKeys), Reports(kUnknown)},
      {16, "QMReadPublicKeysFile", At(&QMReadPublicKeysFile), Reports(kUnknown)},
      {17, "QMReadPublicKeysHandle", At(&QMReadPublicKeysHandle), OwnFailuresOnly()},
      {18, "QMReadPrivateKeysFile", At(&QMReadPrivateKeysFile), Reports(kUnknown)},
      {19, "QMReadPrivateKeysHandle", At(&QMReadPrivateKeysHandle), OwnFailuresOnly()},
      {20, "QMParseKeyEnvelope", At(&QMParseKeyEnvelope), {.catchAll = false}},
      {21, "QMParseKeyEnvelope", At(&QMParseKeyEnvelope2),
       {.framework = Framework::QMOnly, .catchAll = false}},
      // 23 and 24 catch everything, with their own last-resort text.
      {22, "QMSendPublicKey", At(&QMSendPublicKey), Reports(kUnknown)},
      {23, "QMReadKeyMail", At(&QMReadKeyMail), Reports("Unhandled error")},
      {24, "QMImportKeyFile", At(&QMImportKeyFile),
       {.framework = Framework::None, .lastResort = "Unhandled error"}},
      {25, "DeletePrivateKey", At(&DeletePrivateKey), OwnFailuresOnly()},
      {26, "DeletePublicKey", At(&DeletePublicKey), OwnFailuresOnly()},
      {27, "QMAddPublicKey", At(&QMAddPublicKey), OwnFailuresOnly()},
      {28, "QMCreatePKArchive", At(&QMCreatePKArchive), Reports(kPkArchive)},
      // A wrong password shows as the key decoder's "BER Decode Error".
      {29, "QMDecryptPKArchive", At(&QMDecryptPKArchive), {.lastResort = kPkArchive, .berRule = true}},
      {30, "QMEncryptString", At(&QMEncryptString), Reports("Unknown error: QMEncryptString")},
      {31, "QMDecryptString", At(&QMDecryptString), Reports("Unknown error: QMDecryptString")},
      {32, "QMEncryptFile", At(&QMEncryptFile), Reports("Unknown error: QMEncryptFile")},
      // The first-run set-up swallows every failure itself.
      {33, "QMFirstRunSetup", At(&QMFirstRunSetup), Reports(kUnknown)},
      {34, "QMReserved34", At(&QMReserved34), Reports(kUnknown)},
      {35, "QMReserved35", At(&QMReserved35), Reports(kUnknown)},
      {36, "GetKeyFolder", At(&GetKeyFolder), Reports(kUnknown)},
      {kByName, "HashSHA", At(&HashSHA), Reports(kUnknown)},
  }};
  // Returned by reference to the static, so row pointers from FindOrdinal and policy references
  // from PolicyAt stay valid for the life of the program.
  return table;
}

// Has static storage because PolicyAt returns it by reference.
const GuardPolicy kPlain = Reports(kUnknown);

}  // namespace

// The span covers all 38 rows, including row 0 and the by-name row.
std::span<const Export> Exports() { return Table(); }

const Export* FindOrdinal(int ordinal) {
  // Also rejects kByName (-1), so by-name rows are never found by number.
  if (ordinal < 0) return nullptr;
  for (const Export& row : Table())
    if (row.ordinal == ordinal) return &row;
  // Any number without a row, such as 37, ends here.
  return nullptr;
}

// A null address returns kPlain before the scan, so rows whose address is null never match it.
const GuardPolicy& PolicyAt(const void* address) {
  if (address)
    for (const Export& row : Table())
      if (row.address == address) return row.policy;
  // Example: an address that belongs to no row, such as a host's own function, gets the "Unknown
  // error." policy.
  return kPlain;
}

}  // namespace qm::exports

// Ordinal 0 is Proc's guard row, so it is refused here; FindOrdinal alone still returns it.
extern "C" void* QMGetOrdinal(int ordinal) {
  if (ordinal < 1) return nullptr;
  const qm::exports::Export* row = qm::exports::FindOrdinal(ordinal);
  // A row with a null address gives null, the same as a missing row.
  return row ? row->address : nullptr;
}
