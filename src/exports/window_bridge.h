#pragma once
#include "platform/api.h"
// The exports that show a window reach the windows' library through here.
// It is loaded on the first such call, so a program that shows no window
// never loads Qt.

namespace qm::exports {

// The address of `name` (an extern "C" function of the windows' library),
// loading the library on first use from the folder this library was loaded
// from, then by the loader's usual search. Null, after one line on standard
// error, when the library or the name cannot be found.
QM_API void* WindowSymbol(const char* name);

// Calls the windows' `qmui_EnsureApplication`: true when a Qt application
// runs in this process on return (the host's, or one made on the calling
// thread), with the windows' questions installed as the library's UI port
// unless the host installed its own. False, after one line on standard
// error, when no window can be shown; every window export then returns its
// failure value.
QM_API bool WindowsAvailable();

}  // namespace qm::exports
