// The Preferences sheet at each of its pages and the Quick Encrypt
// destinations dialog. The pages read the settings of the profile the
// program runs in; the fields are then set to sample values, so the pictures
// do not depend on that profile.
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "catalogue.h"
#include "ui/options_destinations.h"
#include "ui/options_page.h"

namespace {

// The Quick Encrypt page and the destinations dialog both show these, so the two pictures list the
// same places.
const std::vector<std::string> kSampleDestinations = {
    "/home/user/Archives/projects.qma", "/home/user/Encrypted/", "/media/usb/backup/",
    "/home/user/Archives/mail-2026.qma"};

// Returns a child of type T with that object name, or null when there is none.
template <typename T>
T* Field(QWidget* window, const char* name) {
  return window->findChild<T*>(QString::fromUtf8(name));
}

void SetText(QWidget* window, const char* name, const char* text) {
  if (auto* edit = Field<QLineEdit>(window, name)) edit->setText(QString::fromUtf8(text));
}

// click() emits the signals a user's click would, so the page responds as it would to a real
// choice.
void Check(QWidget* window, const char* name) {
  if (auto* radio = Field<QRadioButton>(window, name)) radio->click();
}

// The sheet opens at the given page, at its size hint but never narrower than 560 pixels.
qm::ui::OptionsPage* Sheet(unsigned page) {
  auto* sheet = new qm::ui::OptionsPage("Preferences", nullptr, page);
  sheet->resize(sheet->sizeHint().expandedTo(QSize(560, 0)));
  return sheet;
}

qm::shots::Register algorithms("prefs-algorithms", [] {
  auto* sheet = Sheet(0);
  Check(sheet, "algorithm9");
  Check(sheet, "mode3");
  return sheet;
});

qm::shots::Register encryption("prefs-encryption", [] {
  auto* sheet = Sheet(1);
  Check(sheet, "userFolder");
  SetText(sheet, "folderEdit", "/home/user/Encrypted/");
  return sheet;
});

qm::shots::Register general("prefs-general", [] {
  auto* sheet = Sheet(2);
  // These lookups are used without a null check, so the page must have spin boxes with these
  // names.
  Field<QSpinBox>(sheet, "wipeRounds")->setValue(3);
  Field<QSpinBox>(sheet, "mashRounds")->setValue(1000);
  return sheet;
});

qm::shots::Register paths("prefs-paths", [] {
  auto* sheet = Sheet(3);
  SetText(sheet, "publicKeysFile", "/home/user/Documents/QMKeys/pubkeys.qpk");
  SetText(sheet, "privateKeysFile", "/home/user/Documents/QMKeys/privkeys.qsk");
  SetText(sheet, "keyFolder", "/home/user/Documents/QMKeys/secret/");
  return sheet;
});

qm::shots::Register quickEncrypt("prefs-quick-encrypt", [] {
  auto* sheet = Sheet(4);
  qm::ui::FillDestinationList(Field<QTreeWidget>(sheet, "destinations"), kSampleDestinations);
  Check(sheet, "namingOriginal");
  return sheet;
});

qm::shots::Register session("prefs-session", [] {
  auto* sheet = Sheet(5);
  Check(sheet, "sessionPassword");
  Field<QSpinBox>(sheet, "minutes")->setValue(30);
  return sheet;
});

// The interface page is not changed, so it shows the profile's own settings.
qm::shots::Register interface("prefs-interface", [] { return Sheet(6); });

qm::shots::Register destinations("prefs-destinations", [] {
  auto* dialog = new qm::ui::CDlgQuickDestinations(nullptr);
  auto* list = Field<QTreeWidget>(dialog, "destinations");
  qm::ui::FillDestinationList(list, kSampleDestinations);
  // Selects the second destination so that the picture shows a current item.
  list->setCurrentItem(list->topLevelItem(1));
  return dialog;
});

}  // namespace
