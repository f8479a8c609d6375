// PLACEHOLDER until the Encrypt dialog lands: does nothing.
#include "qmprocs/qmprocs.h"

// Proc's commands 0 (passphrase, `keyMode` 0) and 1 (key material, 1).
extern "C" __attribute__((visibility("default"))) void qmui_Encrypt(const CStringArray*, int) {}
