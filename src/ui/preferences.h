#pragma once
// The "Preferences" sheet as the other windows open it: the Encrypt dialog,
// Quick Encrypt's missing-destination questions, key pair generation, the
// dispatcher's command 6 and `quillmark preferences`.
class QWidget;

namespace qm::ui {

// Runs the sheet modally over `parent` with the caption "Preferences",
// starting at page `startPage` (0-6); true when the user confirmed it.
bool RunPreferences(QWidget* parent, int startPage);

}  // namespace qm::ui
