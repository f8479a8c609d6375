#pragma once
// The wipe export, by ordinal 9.
#include <stdint.h>

extern "C" {

// Wipes the file `path` names, or every file matching the '*' pattern of its
// last component, with `passes` passes (0 = the configured count). 1 on
// success; 0 on failure, with the text in `err` (or shown when it is null).
int WPF(const char* path, char* err, uint32_t errSize, int passes);

}  // extern "C"
