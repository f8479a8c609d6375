#pragma once
// The two settings operations the product's other programs call directly.
#include "qmprocs/qmprocs.h"

extern "C" {

// When the installer's first-run marker "ft" is in the main settings key:
// removes it and creates the default key ring files. Returns 1 when the
// marker was found, else 0; no failure escapes.
int QMFirstRunSetup(void);

// Copies the "KEY FOLDER" setting (no default is written): 1 copied with
// *size set to the size read; 0 when *size is smaller than that, with *size
// set to the size needed and the buffer untouched; -1 when the value cannot
// be read, with both untouched.
int GetKeyFolder(char* buffer, unsigned long* size);

}  // extern "C"
