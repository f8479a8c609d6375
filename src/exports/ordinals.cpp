// The table of operations by number: callers that address the library by
// ordinal look the address up here.
#include <array>

#include "qmprocs/qmprocs.h"

namespace {

// Ordinals 34 and 35 are reserved: present, doing nothing.
extern "C" int QMReserved34() { return 0; }
// Present so that ordinals 34 and 35 resolve to a function rather than null.
extern "C" int QMReserved35() { return 0; }

// The array holds kLastOrdinal + 1 slots so that an ordinal indexes its own slot; slot 0 is never
// set.
constexpr int kLastOrdinal = 36;

const std::array<void*, kLastOrdinal + 1>& Table() {
  // The lambda runs once, on the first call, and fills a copy that becomes the static table.
  static const std::array<void*, kLastOrdinal + 1> table = [] {
    // Value-initialised, so every slot starts null: slots 0 and 10 to 13 are never assigned and
    // stay null.
    std::array<void*, kLastOrdinal + 1> t{};
    t[1] = reinterpret_cast<void*>(&ExportArchiveContent);
    t[2] = reinterpret_cast<void*>(&AFTA);
    t[3] = reinterpret_cast<void*>(&DAF);
    t[4] = reinterpret_cast<void*>(&DSF);
    t[5] = reinterpret_cast<void*>(&DELF);
    t[6] = reinterpret_cast<void*>(&DRF);
    t[7] = reinterpret_cast<void*>(&OF);
    t[8] = reinterpret_cast<void*>(&REFR);
    t[9] = reinterpret_cast<void*>(&WPF);
    t[14] = reinterpret_cast<void*>(&QMReadPublicKeys);
    t[15] = reinterpret_cast<void*>(&QMReadPrivateKeys);
    t[16] = reinterpret_cast<void*>(&QMReadPublicKeysFile);
    t[17] = reinterpret_cast<void*>(&QMReadPublicKeysHandle);
    t[18] = reinterpret_cast<void*>(&QMReadPrivateKeysFile);
    t[19] = reinterpret_cast<void*>(&QMReadPrivateKeysHandle);
    t[20] = reinterpret_cast<void*>(&QMParseKeyEnvelope);
    t[21] = reinterpret_cast<void*>(&QMParseKeyEnvelope2);
    t[22] = reinterpret_cast<void*>(&QMSendPublicKey);
    t[23] = reinterpret_cast<void*>(&QMReadKeyMail);
    t[24] = reinterpret_cast<void*>(&QMImportKeyFile);
    t[25] = reinterpret_cast<void*>(&DeletePrivateKey);
    t[26] = reinterpret_cast<void*>(&DeletePublicKey);
    t[27] = reinterpret_cast<void*>(&QMAddPublicKey);
    t[28] = reinterpret_cast<void*>(&QMCreatePKArchive);
    t[29] = reinterpret_cast<void*>(&QMDecryptPKArchive);
    t[30] = reinterpret_cast<void*>(&QMEncryptString);
    t[31] = reinterpret_cast<void*>(&QMDecryptString);
    t[32] = reinterpret_cast<void*>(&QMEncryptFile);
    t[33] = reinterpret_cast<void*>(&QMFirstRunSetup);
    t[34] = reinterpret_cast<void*>(&QMReserved34);
    t[35] = reinterpret_cast<void*>(&QMReserved35);
    t[36] = reinterpret_cast<void*>(&GetKeyFolder);
    return t;
  }();
  return table;
}

}  // namespace

extern "C" void* QMGetOrdinal(int ordinal) {
  // Bounds the index before the array is read: 0 and 37 both give null rather than reaching past
  // the table.
  if (ordinal < 1 || ordinal > kLastOrdinal) return nullptr;
  // Gives null for the unassigned slots 10 to 13 as well.
  return Table()[ordinal];
}
