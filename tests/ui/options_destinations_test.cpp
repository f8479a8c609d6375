/*
 * Tests the Quick Encrypt destination list through LoadDestinations, the CDlgQuickDestinations
 * editor and the destinations list on the Quick Encrypt page of the Preferences sheet. The list is
 * stored as numbered items under the quick-encrypt registry key. Store seeds items starting at
 * number 1, Stored reads all twenty back and Rows reads what a list widget shows. File dialogs and
 * message boxes are scripted and recorded through the fixture's m_ui. BreakStore and MendStore are
 * called in pairs: they swap the settings file for a folder, so every read and write of the store
 * fails until the file is restored.
 */
#include "ui/options_destinations.h"

#include <QPushButton>
#include <filesystem>
#include <QTreeWidget>

#include "dialog_fixture.h"
#include "platform/paths.h"
#include "platform/rz_registry.h"
#include "ui/options_page.h"

namespace {

using qm::ui::CDlgQuickDestinations;
using qm::ui::QuickItemName;
using qmtest::DialogTest;

class DestinationsTest : public DialogTest {
 protected:
  // Writes items[i] under item number i + 1, so the first element becomes item 1; an empty string
  // is written as an empty value, not skipped.
  static void Store(const std::vector<std::string>& items) {
    CRegistry quick(HKEY_CURRENT_USER, encreg::szEncRegQuick);
    for (size_t i = 0; i < items.size(); ++i) quick.WriteString(QuickItemName(int(i + 1)).c_str(), items[i].c_str(), nullptr);
  }
  // Every item, 1-20; a missing one reads as "<none>".
  static std::vector<std::string> Stored() {
    std::vector<std::string> items;
    CRegistry quick(HKEY_CURRENT_USER, encreg::szEncRegQuick);
    for (int n = 1; n <= 20; ++n) {
      // Each item is read into a fresh zeroed buffer, and size is reset to the buffer's capacity
      // before each read.
      char text[1024] = {};
      unsigned long size = sizeof text;
      items.push_back(quick.ReadString(QuickItemName(n).c_str(), text, &size, nullptr) ? text : "<none>");
    }
    return items;
  }
  // Column 0 of each top-level row, in display order.
  static std::vector<std::string> Rows(QTreeWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) rows.push_back(list->topLevelItem(i)->text(0).toStdString());
    return rows;
  }
  static void Click(QWidget* dialog, const char* name) { Child<QPushButton>(dialog, name)->click(); }
  // A folder where the settings file belongs: the store can be neither read
  // nor written until Mend puts the file back.
  static void BreakStore() {
    const std::filesystem::path file = SettingsFile();
    // The file is kept beside its place under the .aside suffix so that MendStore can put it back
    // unchanged.
    std::filesystem::rename(file, file.string() + ".aside");
    std::filesystem::create_directory(file);
  }
  static void MendStore() {
    const std::filesystem::path file = SettingsFile();
    // Only valid after BreakStore: remove deletes the empty folder made there, whereas without it
    // the real settings file would be removed and the rename would find nothing to move.
    std::filesystem::remove(file);
    std::filesystem::rename(file.string() + ".aside", file);
  }
  static std::filesystem::path SettingsFile() {
    return std::filesystem::path(qm::platform::ConfigFolder()) / "registry.reg";
  }
};

TEST_F(DestinationsTest, LoadingShowsArchivesAndFoldersAndStopsAtTheFirstEmptyItem) {
  // Trace: items 1-5 give two archives (the extension's case is ignored) and two folders (trailing
  // slash or backslash). notes.txt is dropped as neither. Item 6 is empty, so item 7 is never
  // loaded.
  Store({"/data/backup.QMA", "/data/out/", "C:\\Earlier\\", "/data/notes.txt", "/data/b.qma", "", "/data/after/"});
  const std::vector<std::string> expected = {"/data/backup.QMA", "/data/out/", "C:\\Earlier\\", "/data/b.qma"};
  EXPECT_EQ(qm::ui::LoadDestinations(), expected);

  // The page shows the same list, with an archive and a folder image.
  qm::ui::OptionsPage sheet("Preferences", nullptr, 4);
  auto* list = Child<QTreeWidget>(&sheet, "destinations");
  EXPECT_EQ(Rows(list), expected);
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Destinations"));
  EXPECT_EQ(list->topLevelItem(1)->toolTip(0), QStringLiteral("/data/out/"));
  // Different cache keys show that the archive row and the folder row carry different images.
  EXPECT_NE(list->topLevelItem(0)->icon(0).cacheKey(), list->topLevelItem(1)->icon(0).cacheKey());

  struct Case {
    const char* text;
    qm::ui::DestinationKind kind;
  };
  // An extension with no name before it is not an archive, and an empty string is Other.
  const Case kinds[] = {{"a.qma", qm::ui::DestinationKind::Archive}, {".qma", qm::ui::DestinationKind::Other},
                        {"/", qm::ui::DestinationKind::Folder},       {"x\\", qm::ui::DestinationKind::Folder},
                        {"a.qmp", qm::ui::DestinationKind::Other},    {"", qm::ui::DestinationKind::Other}};
  for (const Case& c : kinds) EXPECT_EQ(qm::ui::KindOfDestination(c.text), c.kind) << c.text;
}

TEST_F(DestinationsTest, AddingAppendsRowsAndFoldersEndWithASeparator) {
  Store({"/data/a.qma"});
  CDlgQuickDestinations dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quick Encrypt Destinations"));
  auto* list = Child<QTreeWidget>(&dialog, "destinations");
  // Answers are consumed in click order, and nullopt turns the fourth folder dialog into a cancel.
  m_ui.QueuePath(std::string("/data/b.qma"));
  m_ui.QueuePath(std::string("/data/out"));
  m_ui.QueuePath(std::string("/"));
  m_ui.QueuePath(std::nullopt);
  Click(&dialog, "addArchive");
  Click(&dialog, "addFolder");
  Click(&dialog, "addFolder");
  Click(&dialog, "addFolder");  // cancelled
  // The folder /data/out gains a trailing separator, while / already ends in one and is kept as it
  // is.
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"/data/a.qma", "/data/b.qma", "/data/out/", "/"}));
  // The cancelled dialog is still recorded, so four clicks give four requests.
  ASSERT_EQ(m_ui.Dialogs().size(), 4u);
  EXPECT_EQ(m_ui.Dialogs()[0].request.title, "Select Archive");
  EXPECT_TRUE(m_ui.Dialogs()[0].request.mustExist);
  ASSERT_EQ(m_ui.Dialogs()[0].request.filters.size(), 1u);
  EXPECT_EQ(m_ui.Dialogs()[0].request.filters[0].description, "Quillmark Archives (*.qma)");
  EXPECT_EQ(m_ui.Dialogs()[1].request.title, "Select folder as destination for quick encrypt.");

  // Remove takes the selected row only.
  Click(&dialog, "remove");
  EXPECT_EQ(list->topLevelItemCount(), 4) << "nothing selected, nothing removed";
  list->setCurrentItem(list->topLevelItem(1));
  // Row 1 is /data/b.qma, so the archive between the first item and the folder is the one removed.
  Click(&dialog, "remove");
  Click(&dialog, "okButton");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // OK writes all twenty slots, the unused ones as empty strings, and LoadDestinations treats the
  // first empty one as the end of the list.
  std::vector<std::string> expected(20, "");
  expected[0] = "/data/a.qma";
  expected[1] = "/data/out/";
  expected[2] = "/";
  EXPECT_EQ(Stored(), expected);
  EXPECT_EQ(qm::ui::LoadDestinations().size(), 3u);
}

TEST_F(DestinationsTest, TwentyRowsAreTheLimitUntilOneIsRemoved) {
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("/data/f" + std::to_string(i) + "/");
  Store(twenty);
  CDlgQuickDestinations dialog(nullptr);
  auto* list = Child<QTreeWidget>(&dialog, "destinations");
  ASSERT_EQ(list->topLevelItemCount(), 20);
  Click(&dialog, "addArchive");
  Click(&dialog, "addFolder");
  // While twenty rows are shown, each add button refuses with a box of its own, and neither opens
  // a file dialog.
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  for (const auto& box : m_ui.Boxes()) {
    EXPECT_EQ(box.text, "20 is the maximal number of the destination items.");
    EXPECT_EQ(box.caption, "Quillmark");
    // No icon bit is set in the box's flags.
    EXPECT_EQ(box.flags & MB_ICONMASK, 0u);
  }
  EXPECT_TRUE(m_ui.Dialogs().empty()) << "no file dialog while the list is full";

  list->setCurrentItem(list->topLevelItem(0));
  Click(&dialog, "remove");
  m_ui.QueuePath(std::string("/data/last.qma"));
  // With nineteen rows the limit no longer applies, so the new archive is appended as row 19 and
  // no further box appears.
  Click(&dialog, "addArchive");
  EXPECT_EQ(list->topLevelItemCount(), 20);
  EXPECT_EQ(list->topLevelItem(19)->text(0), QStringLiteral("/data/last.qma"));
  EXPECT_EQ(m_ui.Boxes().size(), 2u);
}

TEST_F(DestinationsTest, CancelLeavesTheListAndThePageReloadsAfterwards) {
  Store({"/data/a/"});
  qm::ui::OptionsPage sheet("Preferences", nullptr, 4);
  auto* pageList = Child<QTreeWidget>(&sheet, "destinations");
  // The first pass cancels the modal dialog and the second accepts it, so the shown and the stored
  // counts go from 1 to 2.
  for (bool ok : {false, true}) {
    // Drives the modal dialog that destinationsButton opens: it adds one folder, then closes the
    // dialog with the chosen button.
    WhenModal([this, ok](QWidget* modal) {
      m_ui.QueuePath(std::string("/data/b/"));
      Child<QPushButton>(modal, "addFolder")->click();
      Child<QPushButton>(modal, ok ? "okButton" : "cancelButton")->click();
    });
    Click(&sheet, "destinationsButton");
    EXPECT_EQ(Rows(pageList).size(), ok ? 2u : 1u);
    EXPECT_EQ(qm::ui::LoadDestinations().size(), ok ? 2u : 1u);
  }
  // The page itself never writes the list: Cancel on the sheet keeps what
  // the dialog stored.
  sheet.reject();
  EXPECT_EQ(qm::ui::LoadDestinations().size(), 2u);
}

TEST_F(DestinationsTest, AStoreThatCannotBeReadOrWrittenIsReportedAndTheDialogStaysOpen) {
  Store({"/data/a/"});
  // Failing reads and failing writes report the same text, which names the quick-encrypt key.
  const std::string report = std::string("Cannot create or access: ") + encreg::szEncRegQuick;

  BreakStore();
  {
    // Building the dialog reads the store, and that read fails while the settings file is a
    // folder.
    CDlgQuickDestinations dialog(nullptr);
    EXPECT_EQ(Child<QTreeWidget>(&dialog, "destinations")->topLevelItemCount(), 0);
    ASSERT_EQ(m_ui.Boxes().size(), 1u) << "an unreadable list is not shown as an empty one in silence";
    EXPECT_EQ(m_ui.Boxes()[0].text, report);
    EXPECT_EQ(m_ui.Boxes()[0].caption, "Quillmark");
  }
  MendStore();

  // The Quick Encrypt page of Preferences shows the same list and says so too.
  BreakStore();
  {
    qm::ui::OptionsPage sheet("Preferences", nullptr, qm::ui::TabOfPage(qm::ui::PreferencesPage::QuickEncrypt));
    EXPECT_EQ(Child<QTreeWidget>(&sheet, "destinations")->topLevelItemCount(), 0);
    // Boxes accumulate over the whole test, so the page's report is the second one.
    ASSERT_EQ(m_ui.Boxes().size(), 2u) << "the page's list is not shown empty in silence";
    EXPECT_EQ(m_ui.Boxes()[1].text, report);
  }
  MendStore();

  CDlgQuickDestinations dialog(nullptr);
  dialog.show();
  m_ui.QueuePath(std::string("/data/b/"));
  Click(&dialog, "addFolder");
  // The store breaks between adding the row and pressing OK, so only the write on OK fails.
  BreakStore();
  Click(&dialog, "okButton");
  ASSERT_EQ(m_ui.Boxes().size(), 3u);
  EXPECT_EQ(m_ui.Boxes()[2].text, report);
  EXPECT_TRUE(dialog.isVisible()) << "the rows are still there to store again";
  MendStore();
  Click(&dialog, "okButton");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(qm::ui::LoadDestinations(), (std::vector<std::string>{"/data/a/", "/data/b/"}));
  // The second OK stores the rows without showing another box.
  EXPECT_EQ(m_ui.Boxes().size(), 3u);
}

}  // namespace
