#pragma once
// What the desktop program does when it is started without one of its verbs:
// a file opened with the program goes to the verb that suits its kind, and
// the file managers' menus are rewritten on request.

namespace quillmark {

// "open" for an archive (and a public-key archive whatever its name), "key-info" for a key file, "decrypt" for an
// encrypted file (also one renamed, told by its leading bytes), "keys" for armored public keys (told by their
// begin marker), else "encrypt".
const char* VerbForFile(const char* path);

// `quillmark menus`: rewrites the file managers' menus from the settings.
int UpdateMenus();

// Once per profile, before any verb: the file managers' menus and a key
// folder where none is set.
void FirstStart();

}  // namespace quillmark
