#pragma once
// The two settings operations the product's other programs call directly
// (exported as QMFirstRunSetup and GetKeyFolder, qmprocs.h).
#include <string>

#include "platform/api.h"
#include "qmprocs/qmprocs.h"

namespace qm::config {

// When the installer's first-run marker "ft" is in the main settings key:
// removes it, creates the default key ring files and does the desktop's set-up
// below. True when the marker was found; no failure escapes.
bool RunFirstRunSetup();

// Sets "KEY FOLDER" to the key rings' default folder (owner-only, created
// when missing) while it is unset or empty; a folder the user chose is kept,
// and so is a stored text too long to read. Returns the key folder now set,
// empty when there is none.
QM_API std::string EnsureKeyFolder();

// What a profile needs before its first right click: the file managers'
// menus written from the settings and a key folder for Quick Encrypt. Marks
// the profile as set up; true when every menu could be written.
QM_API bool SetUpDesktop();

// SetUpDesktop() once per profile: unless the profile is marked set up
// already, so a menu the user removed since stays removed. True when it ran
// now, with `*menusWritten` (when given) set to SetUpDesktop()'s result.
QM_API bool SetUpDesktopOnce(bool* menusWritten = nullptr);

// Copies the "KEY FOLDER" setting (no default is written): 1 copied with
// *size set to the size read; 0 when *size is smaller than that, with *size
// set to the size needed and the buffer untouched; -1 when the value cannot
// be read, with both untouched.
QM_API int CopyKeyFolder(char* buffer, unsigned long* size);

}  // namespace qm::config
