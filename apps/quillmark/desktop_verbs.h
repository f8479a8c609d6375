#pragma once
// What quillmark does beyond the dispatcher's verbs: `quillmark menus`
// rewrites the file managers' menus; `quillmark` alone (the program started
// from the desktop's menu) opens Preferences; `quillmark FILE...` (a file
// opened with the program) does what suits the first file's kind.

namespace qmdesktop {

// The exit status, or -1 when the arguments are for none of these.
int RunDesktopVerb(int argc, char** argv);

}  // namespace qmdesktop
