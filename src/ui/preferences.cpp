#include "ui/preferences.h"

#include "ui/options_page.h"

namespace qm::ui {

bool RunPreferences(QWidget* parent, int startPage) {
  OptionsPage sheet("Preferences", parent, startPage < 0 ? 0u : unsigned(startPage));
  return sheet.exec() == QDialog::Accepted;
}

}  // namespace qm::ui

// Proc's command 6 and the sheet's export: 1 after OK, 0 after Cancel.
extern "C" __attribute__((visibility("default"))) int qmui_Preferences(int startPage) {
  return qm::ui::RunPreferences(nullptr, startPage) ? 1 : 0;
}
