#pragma once
// The two settings operations the product's other programs call directly
// (exported as QMFirstRunSetup and GetKeyFolder, qmprocs.h).
#include "qmprocs/qmprocs.h"

namespace qm::config {

// When the installer's first-run marker "ft" is in the main settings key:
// removes it and creates the default key ring files. True when the marker
// was found; no failure escapes.
bool RunFirstRunSetup();

// Copies the "KEY FOLDER" setting (no default is written): 1 copied with
// *size set to the size read; 0 when *size is smaller than that, with *size
// set to the size needed and the buffer untouched; -1 when the value cannot
// be read, with both untouched.
int CopyKeyFolder(char* buffer, unsigned long* size);

}  // namespace qm::config
