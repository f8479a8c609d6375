// The Encrypt dialog's stored lists: the filters and their dialog, and the
// output history.
#include "ui/encrypt_filters.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "platform/rz_registry.h"
#include "ui/encrypt_dialog.h"
#include "ui/encrypt_settings.h"
#include "ui_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Fixture for the stored lists: Store and Stored write and read named string values under
// encreg::szEncReg in HKEY_CURRENT_USER, the same place LoadFilters, LoadOutputHistory and the
// dialogs read and write.
class EncryptListsTest : public qmtest::WindowTest {
 protected:
  static void Store(const std::string& name, const std::string& text) {
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString(name.c_str(), text.c_str(), nullptr);
  }
  static std::string Stored(const std::string& name) {
    char buffer[512] = {};
    unsigned long size = sizeof buffer;
    // The size goes in as the buffer's 512 bytes. A failed read returns "<missing>", so a test can
    // tell a slot that is absent from one that was written empty.
    if (!CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).ReadString(name.c_str(), buffer, &size, nullptr))
      return "<missing>";
    return buffer;
  }
  static Texts Items(QListWidget* list) {
    Texts texts;
    for (int row = 0; row < list->count(); ++row) texts.push_back(list->item(row)->text().toStdString());
    return texts;
  }
  template <typename T>
  static T* Child(QWidget* parent, const char* name) {
    // EXPECT_NE is used, not ASSERT_NE, because gtest's ASSERT macros only work in functions
    // returning void. A missing child records a failure with its name and comes back null.
    T* child = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
};

// "TXT, DOC" differs from slot 1 only in case and is dropped, so duplicates are matched without
// regard to case. The empty slot 4 ends the read, so slot 5 never appears. A second history slot
// with no first one gives an empty list.
TEST_F(EncryptListsTest, StoredListsSkipDuplicatesAndEndAtTheFirstEmptyValue) {
  Store("Filter 1", "txt, doc");
  Store("Filter 2", "TXT, DOC");
  Store("Filter 3", "jpg");
  Store("Filter 4", "");
  Store("Filter 5", "never read");
  EXPECT_EQ(qm::ui::LoadFilters(), (Texts{"txt, doc", "jpg"}));
  Store("Archive path2", "/b/");
  EXPECT_TRUE(qm::ui::LoadOutputHistory().empty()) << "no first value, no list";
}

TEST_F(EncryptListsTest, HistoryKeepsEachFolderOnceMostRecentFirstAndAtMostTen) {
  // Traced: both "/x/..." outputs reduce to "/x/", "/X/" matches it without regard to case, and
  // "name-only" has no folder and is left out. The twelve /fN/ folders follow, so fourteen
  // distinct folders are cut to ten, ending at /f7/.
  Texts outputs = {"/x/new.qma", "/X/", "/y/a/", "/x/old.qma", "name-only"};
  for (int i = 0; i < 12; ++i) outputs.push_back("/f" + std::to_string(i) + "/out.qmp");
  qm::ui::SaveOutputHistory(outputs);
  const Texts loaded = qm::ui::LoadOutputHistory();
  ASSERT_EQ(loaded.size(), 10u);
  EXPECT_EQ(Texts(loaded.begin(), loaded.begin() + 3), (Texts{"/x/", "/y/a/", "/f0/"}));
  EXPECT_EQ(loaded.back(), "/f7/");

  // Saving one entry leaves the second slot written empty rather than absent, because Stored
  // returns "" and not "<missing>".
  qm::ui::SaveOutputHistory({"/only/one.qmp"});
  EXPECT_EQ(qm::ui::LoadOutputHistory(), Texts{"/only/"});
  EXPECT_EQ(Stored("Archive path2"), "") << "a shorter list empties the rest";
}

TEST_F(EncryptListsTest, TheDialogLoadsTheHistoryIntoTheOutputBox) {
  qm::ui::SaveOutputHistory({"/one/", "/two/"});
  // The dialog is built with no files, and its output list matches the saved history in order.
  qm::ui::CDlgEncrypt dialog(nullptr, {}, qm::ui::CDlgEncrypt::kPassphrase);
  EXPECT_EQ(dialog.OutputList(), (Texts{"/one/", "/two/"}));
}

// "Txt" duplicates slot 1 without regard to case, and the empty slot 5 ends the list, so the
// dialog opens with txt, doc and stale.
TEST_F(EncryptListsTest, FilterDialogAddsEditsRemovesAndStoresInOrder) {
  Store("Filter 1", "txt");
  Store("Filter 2", "Txt");
  Store("Filter 3", "doc");
  Store("Filter 4", "stale");
  Store("Filter 5", "");
  qm::ui::CDlgFilters dialog(nullptr);
  auto* list = Child<QListWidget>(&dialog, "filterList");
  auto* edit = Child<QLineEdit>(&dialog, "filterEdit");
  EXPECT_EQ(Items(list), (Texts{"txt", "doc", "stale"}));
  EXPECT_EQ(dialog.windowTitle(), "File type filters");
  EXPECT_EQ(edit->maxLength(), 50);

  // Traced: "jpg, png" is appended, "TXT" is refused as a duplicate and blank text is refused. Row
  // 1 becomes "doc, rtf", and removing row 2 drops "stale".
  edit->setText("jpg, png");
  Child<QPushButton>(&dialog, "addFilter")->click();
  edit->setText("TXT");
  Child<QPushButton>(&dialog, "addFilter")->click();  // already listed
  edit->setText("   ");
  Child<QPushButton>(&dialog, "addFilter")->click();  // nothing typed
  list->setCurrentRow(1);
  edit->setText("doc, rtf");
  Child<QPushButton>(&dialog, "editFilter")->click();
  list->setCurrentRow(2);
  Child<QPushButton>(&dialog, "removeFilter")->click();
  EXPECT_EQ(Items(list), (Texts{"txt", "doc, rtf", "jpg, png"}));

  // OK stores the three rows in list order and writes slot 4, which held "stale", as empty.
  Child<QPushButton>(&dialog, "ok")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(qm::ui::LoadFilters(), (Texts{"txt", "doc, rtf", "jpg, png"}));
  EXPECT_EQ(Stored("Filter 4"), "");
}

// With nine stored, the tenth add fills the list, disables Add and makes OK the default. The later
// click on the disabled Add does nothing, so the count stays at ten.
TEST_F(EncryptListsTest, FilterDialogTakesTenAtMostAndThenMakesOkTheDefault) {
  for (int i = 1; i <= 9; ++i) Store("Filter " + std::to_string(i), "e" + std::to_string(i));
  qm::ui::CDlgFilters dialog(nullptr);
  auto* add = Child<QPushButton>(&dialog, "addFilter");
  auto* ok = Child<QPushButton>(&dialog, "ok");
  EXPECT_TRUE(add->isEnabled());
  EXPECT_FALSE(ok->isDefault());
  Child<QLineEdit>(&dialog, "filterEdit")->setText("tenth");
  add->click();
  EXPECT_FALSE(add->isEnabled());
  EXPECT_TRUE(ok->isDefault());
  Child<QLineEdit>(&dialog, "filterEdit")->setText("eleventh");
  add->click();
  EXPECT_EQ(Child<QListWidget>(&dialog, "filterList")->count(), 10);
}

// The modal callback runs when the filter dialog opens. It adds "pdf" and accepts, after which the
// Encrypt dialog's filter box holds txt and then pdf.
TEST_F(EncryptListsTest, DefiningFiltersReloadsTheDialogsFilterBox) {
  Store("Filter 1", "txt");
  qm::ui::CDlgEncrypt dialog(nullptr, {}, qm::ui::CDlgEncrypt::kPassphrase);
  auto* box = Child<QComboBox>(&dialog, "filter");
  ASSERT_EQ(box->count(), 1);
  qmtest::WhenModalShows([](QWidget* modal) {
    modal->findChild<QLineEdit*>("filterEdit")->setText("pdf");
    modal->findChild<QPushButton*>("addFilter")->click();
    modal->findChild<QPushButton*>("ok")->click();
  });
  dialog.findChild<QToolButton*>("defineFilter")->click();
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(1), "pdf");
}

}  // namespace
