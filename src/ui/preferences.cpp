// PLACEHOLDER until the sheet lands: cancels at once.
#include "ui/preferences.h"

namespace qm::ui {

bool RunPreferences(QWidget*, int) { return false; }

}  // namespace qm::ui

// Proc's command 6 and the sheet's export: 1 after OK, 0 after Cancel.
extern "C" __attribute__((visibility("default"))) int qmui_Preferences(int startPage) {
  return qm::ui::RunPreferences(nullptr, startPage) ? 1 : 0;
}
