/*
 * Tests OptionsPage, the Preferences sheet of seven tabbed pages. Each page loads its settings
 * from the registry when it is built, and the pages are checked and stored when OK is pressed. The
 * OptionsTest helpers click OK or Cancel, type into spin boxes as a user would, and read stored
 * values back, telling a missing value from a default one. The tests cover which pages get written
 * (only those shown), refusals that keep the sheet open and move focus to the failing field, the
 * order in which a page checks its fields, and the message boxes and file dialogs scripted and
 * recorded through m_ui.
 */
#include "ui/options_page.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <functional>

#include "dialog_fixture.h"
#include "frame/qm_exception.h"
#include "platform/rz_registry.h"
#include "ui/options_pages.h"
#include "ui/preferences.h"

namespace {

using qm::platform::ScriptedUi;
using qm::ui::OptionsPage;
using qmtest::DialogTest;

// Tab indices of the full sheet.
enum Tab { kAlgorithms, kEncryption, kGeneral, kPaths, kQuickEncrypt, kSession, kInterface };

class OptionsTest : public DialogTest {
 protected:
  // Finds a named child of the sheet, typed as a plain QWidget unless another type is given.
  template <typename T = QWidget>
  T* Find(OptionsPage& sheet, const char* name) {
    return Child<T>(&sheet, name);
  }
  // Shows the sheet first, so a refused OK leaves it visibly open.
  static void Ok(OptionsPage& sheet) {
    sheet.show();
    sheet.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
  }
  // Unlike Ok, this does not show the sheet first.
  static void Cancel(OptionsPage& sheet) { sheet.findChild<QPushButton*>(QStringLiteral("cancelButton"))->click(); }
  // Replaces the whole text by selecting it, deleting it with Backspace and typing new characters,
  // so the spin box's validator sees what a user would type; an empty text leaves the field blank.
  static void Type(QSpinBox* spin, const char* text) {
    spin->selectAll();
    QTest::keyClick(spin, Qt::Key_Backspace);
    QTest::keyClicks(spin, QString::fromUtf8(text));
  }

  // The stored byte, or -1 when the value does not exist.
  static int StoredByte(const char* name, const char* key = encreg::szEncReg) {
    unsigned char value = 0;
    unsigned long error = 0;
    CQMRegistry registry(HKEY_CURRENT_USER, key);
    // A missing value would be created by ReadBYTEEx, so look first.
    char probe[8];
    unsigned long size = sizeof probe;
    // Only the error code matters here, so an 8-byte buffer is enough to learn whether the value
    // exists.
    registry.ReadString(name, probe, &size, &error);
    if (error == ERROR_FILE_NOT_FOUND) return -1;
    // Reached only when the value exists, so this read creates nothing.
    registry.ReadBYTEEx(name, &value, nullptr);
    return value;
  }
  static long StoredDword(const char* name) {
    unsigned long value = 0, error = 0;
    // Unlike StoredByte, -1 here means that ReadDWORD reported a failure.
    if (!CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).ReadDWORD(name, &value, &error)) return -1;
    return long(value);
  }
  static std::string StoredText(const char* name) {
    // The buffer starts zeroed, so a read that writes nothing yields an empty string.
    char text[4096] = {};
    unsigned long size = sizeof text;
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).ReadString(name, text, &size, nullptr);
    return text;
  }
  static void SetText(const char* name, const std::string& text) {
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString(name, text.c_str(), nullptr);
  }
};

// ---- the sheet ----

TEST_F(OptionsTest, TheSheetHasSevenPagesInTabOrderAndOpensAtTheStartPage) {
  // The third argument is the tab index the sheet opens at.
  OptionsPage sheet("Preferences", nullptr, kSession);
  QTabWidget* tabs = sheet.Tabs();
  const char* captions[] = {"Algorithms", "Encryption", "General", "Paths", "Quick Encrypt", "Session", "Interface"};
  ASSERT_EQ(tabs->count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(captions[i]));
  EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Preferences"));
  EXPECT_EQ(tabs->currentIndex(), int(kSession));

  OptionsPage byId(129u, nullptr, 99);  // a start page beyond the last keeps the first
  EXPECT_EQ(byId.windowTitle(), QStringLiteral("Preferences"));
  EXPECT_EQ(byId.Tabs()->currentIndex(), 0);
}

TEST_F(OptionsTest, TheSelectiveSheetTakesTheChosenPagesAndRefusesUnknownNumbers) {
  auto* extra = new QWidget;
  extra->setWindowTitle(QStringLiteral("Extra"));
  // Page numbers pick pages in the order given, and extra widgets follow as tabs captioned with
  // their window titles: 6 gives Paths and 3 gives Algorithms.
  OptionsPage sheet("Key pair", {6u, 3u}, {extra});
  EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Key pair"));
  ASSERT_EQ(sheet.Tabs()->count(), 3);
  EXPECT_EQ(sheet.Tabs()->tabText(0), QStringLiteral("Paths"));
  EXPECT_EQ(sheet.Tabs()->tabText(1), QStringLiteral("Algorithms"));
  EXPECT_EQ(sheet.Tabs()->tabText(2), QStringLiteral("Extra"));
  // Page looks pages up by page number, not by tab index, and a number that was not chosen gives
  // null.
  EXPECT_NE(sheet.Page(6), nullptr);
  EXPECT_EQ(sheet.Page(1), nullptr);

  for (unsigned wrong : {0u, 8u}) {
    try {
      // Both 0 and 8 are refused with a thrown pointer to a CQMException with code 0, and the
      // catch must call Delete on it.
      OptionsPage refused("Preferences", {1u, wrong}, {});
      ADD_FAILURE() << wrong << " was taken";
    } catch (CQMException* e) {
      EXPECT_EQ(e->Code(), 0);
      char text[128];
      e->GetErrorMessage(text, sizeof text);
      EXPECT_STREQ(text, "OptionsPage(): Wrong value of property page.");
      e->Delete();
    }
  }
}

TEST_F(OptionsTest, CancelStoresNothingAndOkStoresOnlyThePagesShown) {
  {
    OptionsPage sheet("Preferences", nullptr, kInterface);
    Find<QCheckBox>(sheet, "showQuickMenu")->setChecked(true);
    // Switching tabs shows Algorithms as well, yet Cancel writes neither page.
    sheet.Tabs()->setCurrentIndex(kAlgorithms);
    Find<QRadioButton>(sheet, "algorithm9")->setChecked(true);
    Cancel(sheet);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
  }
  EXPECT_EQ(StoredByte(encreg::szBShowQEMenu), 0) << "read with its default, never written";
  EXPECT_EQ(CQMRegistry().GetMode(), CQMRegistry::GetDefaultBYTEValue(encreg::szBMode));

  // General would refuse (too few rounds) if it were checked; it and the
  // others were never shown, so they are neither checked nor written.
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteDWORD(encreg::szDwMashIterations, 5, nullptr);
  OptionsPage sheet("Preferences", nullptr, kInterface);
  Find<QCheckBox>(sheet, "showQuickMenu")->setChecked(true);
  Ok(sheet);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_TRUE(m_ui.Boxes().empty());
  EXPECT_EQ(StoredByte(encreg::szBShowQEMenu), 1);
  // The out-of-range value is left as it was, which shows that General was neither checked nor
  // stored.
  EXPECT_EQ(StoredDword(encreg::szDwMashIterations), 5);
  // These values belong to pages that were never shown, so they stay missing.
  EXPECT_EQ(StoredDword(encreg::szDwWipeIterations), -1);
  EXPECT_EQ(StoredByte(encreg::szBOverwrite), -1);
  EXPECT_EQ(StoredByte(encreg::szBCompress), -1);
}

// A profile nobody set up: no key folder is set, yet every page may be
// visited and the sheet stored, each page with the defaults it showed.
TEST_F(OptionsTest, AFreshProfileVisitsEveryPageAndStoresThem) {
  OptionsPage sheet("Preferences");
  sheet.show();
  // Each switch runs the check of the page being left; with nothing changed none refuses, so every
  // index is kept.
  for (int tab = kAlgorithms; tab <= kInterface; ++tab) {
    sheet.Tabs()->setCurrentIndex(tab);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), tab) << "kept from the page after " << tab - 1;
  }
  // The streamed text is only evaluated when the check fails, so front() is reached only when a
  // box exists.
  EXPECT_TRUE(m_ui.Boxes().empty()) << m_ui.Boxes().front().text;
  EXPECT_TRUE(Find<QLineEdit>(sheet, "keyFolder")->text().isEmpty());
  Ok(sheet);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_TRUE(m_ui.Boxes().empty());
  EXPECT_EQ(CQMRegistry().GetMode(), CQMRegistry::GetDefaultBYTEValue(encreg::szBMode));
  // Each page stores the defaults it showed, because every page was visited.
  EXPECT_EQ(StoredByte(encreg::szBCompress), 2);
  EXPECT_EQ(StoredDword(encreg::szDwMashIterations), 1000);
  EXPECT_EQ(StoredByte(encreg::szBSession), 0);
  EXPECT_EQ(StoredByte(encreg::szBShowQMMenu), 1);
  EXPECT_EQ(StoredByte(encreg::szBObscure), 1);
  // The default public ring lies under the Documents folder of the test's home.
  EXPECT_EQ(StoredText(encreg::szFilePK), m_home.Str() + "/Documents/QMKeys/pubkeys.qpk");
  EXPECT_EQ(StoredText(encreg::szKeyFolder), "") << "no folder was chosen, and none is made up";
}

// The tab widget puts a page on screen before the sheet hears of it; when
// the page being left refuses, the new page is what the user sees behind
// the message, so it must show its values and not blank controls.
TEST_F(OptionsTest, APageSeenBehindARefusalShowsItsValues) {
  // Runs onBox at the moment a box would appear, so the test can look at the sheet while the
  // refusal is on screen.
  class Watching : public ScriptedUi {
   public:
    std::function<void()> onBox;
    int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned flags) override {
      if (onBox) onBox();
      return ScriptedUi::MessageBox(owner, text, caption, flags);
    }
  } ui;
  // Boxes are read from ui rather than m_ui below, because this scope installs ui.
  qm::platform::ScopedUi scoped(ui);
  // A key folder that does not exist makes Paths refuse every attempt to leave it.
  SetKeyFolder(m_files.File("gone/"));
  OptionsPage sheet("Preferences", nullptr, kPaths);
  sheet.show();
  struct Seen {
    int tab;
    std::vector<const char*> checked;
  };
  // The buttons each page has checked by default in a fresh profile.
  const Seen pages[] = {{kInterface, {"showProductMenu", "obscure"}}, {kSession, {"sessionNone"}}};
  for (const Seen& page : pages) {
    SCOPED_TRACE(page.tab);
    std::vector<std::string> blank;
    ui.onBox = [&] {
      EXPECT_EQ(sheet.Tabs()->currentIndex(), page.tab) << "the page behind the message";
      for (const char* name : page.checked)
        if (!Find<QAbstractButton>(sheet, name)->isChecked()) blank.push_back(name);
    };
    // The refused switch shows one box and returns the tabs to Paths.
    sheet.Tabs()->setCurrentIndex(page.tab);
    EXPECT_TRUE(blank.empty()) << blank.front() << " shown unread";
    EXPECT_EQ(sheet.Tabs()->currentIndex(), int(kPaths)) << "the refusal keeps the user on Paths";
  }
  // One refusal box for each page tried.
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[0].text, "Key folder should exist. Please, specify existing directory.");
}

TEST_F(OptionsTest, HelpOpensThePagesOwnHelpAndIsOffWhereThereIsNone) {
  SetKeyFolder(m_files.Str());  // so that leaving Paths is allowed
  OptionsPage sheet("Preferences");
  auto* help = Find<QPushButton>(sheet, "helpButton");
  // Indexed by tab; Paths and Interface have no help page.
  const char* pages[] = {"/qmhelp/prefalg.htm", "/qmhelp/prefenc.htm", "/qmhelp/prefgen.htm", nullptr,
                         "/qmhelp/qedest.htm",  "/qmhelp/skdef.htm",   nullptr};
  std::vector<std::string> expected;
  for (int tab = 0; tab < 7; ++tab) {
    sheet.Tabs()->setCurrentIndex(tab);
    ASSERT_EQ(sheet.Tabs()->currentIndex(), tab) << "no page refuses when nothing was changed";
    // Help is enabled exactly where a page is listed.
    EXPECT_EQ(help->isEnabled(), pages[tab] != nullptr) << tab;
    if (!pages[tab]) continue;
    help->click();
    expected.push_back(pages[tab]);
  }
  EXPECT_EQ(m_ui.HelpPages(), expected);
}

TEST_F(OptionsTest, RunPreferencesTellsOkFromCancel) {
  for (bool ok : {true, false}) {
    WhenModal([ok](QWidget* modal) {
      modal->findChild<QPushButton*>(ok ? QStringLiteral("okButton") : QStringLiteral("cancelButton"))->click();
    });
    // The scripted click closes the modal sheet, and the return value reports which button closed
    // it.
    EXPECT_EQ(qm::ui::RunPreferences(nullptr, 0), ok);
  }
}

// ---- Algorithms ----

TEST_F(OptionsTest, TheAlgorithmsPageShowsModeAndWritesAlgorithmTimesFourPlusMode) {
  struct Case {
    int stored;
    const char* algorithm;
    const char* mode;
    bool caution;
  };
  // Stored value = algorithm × 4 + mode, so 40 = 9 × 4 + 4 and 21 = 5 × 4 + 1. Modes 1, 3 and 4
  // show the caution, and mode 2 does not.
  const Case cases[] = {{3, "algorithm0", "mode3", true},
                        {2, "algorithm0", "mode2", false},
                        {40, "algorithm9", "mode4", true},
                        {21, "algorithm5", "mode1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetSetting(encreg::szBMode, uint8_t(c.stored));
    OptionsPage sheet("Preferences");
    EXPECT_TRUE(Find<QRadioButton>(sheet, c.algorithm)->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(sheet, c.mode)->isChecked());
    // isVisibleTo is judged relative to the sheet, which is never shown here.
    EXPECT_EQ(Find<QLabel>(sheet, "modeCaution")->isVisibleTo(&sheet), c.caution);
  }

  SetSetting(encreg::szBMode, 3);
  OptionsPage sheet("Preferences");
  EXPECT_EQ(Find<QRadioButton>(sheet, "algorithm0")->text(), QStringLiteral("AES"));
  EXPECT_EQ(Find<QRadioButton>(sheet, "mode3")->text(), QStringLiteral("Output Feedback"));
  auto* caution = Find<QLabel>(sheet, "modeCaution");
  EXPECT_TRUE(caution->text().contains(QStringLiteral("one keystream"))) << caution->text().toStdString();
  Find<QRadioButton>(sheet, "mode2")->click();
  EXPECT_FALSE(caution->isVisibleTo(&sheet)) << "chaining needs no caution";
  Find<QRadioButton>(sheet, "algorithm9")->click();
  Find<QRadioButton>(sheet, "mode4")->click();
  EXPECT_TRUE(caution->isVisibleTo(&sheet));
  Ok(sheet);
  // Written from the last clicks rather than the stored 3.
  EXPECT_EQ(StoredByte(encreg::szBMode), 40);
}

// ---- Encryption ----

TEST_F(OptionsTest, TheEncryptionPageKeepsTheUserOnABadFolder) {
  SetSetting(encreg::szBDefAddFolder, 1);
  SetText(encreg::szUserAddFolder, m_files.Str() + "/");
  SetSetting(encreg::szBIntoSingle, 0);
  OptionsPage sheet("Preferences", nullptr, kEncryption);
  sheet.show();
  auto* folder = Find<QLineEdit>(sheet, "folderEdit");
  EXPECT_EQ(folder->text().toStdString(), m_files.Str() + "/");
  EXPECT_FALSE(Find<QCheckBox>(sheet, "createArchive")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(sheet, "recursiveDirectories")->isChecked());

  Find<QRadioButton>(sheet, "currentFolder")->click();
  EXPECT_FALSE(folder->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(sheet, "folderBrowse")->isEnabled());
  Find<QRadioButton>(sheet, "userFolder")->click();
  EXPECT_TRUE(folder->isEnabled());

  struct Case {
    std::string folder;
    const char* text;
    const char* caption;
  };
  // An empty folder and a missing one get different texts and captions.
  const Case cases[] = {
      {"", "Default add folder is not specified.", "Quillmark"},
      {m_files.File("missing"), "The path does not exists. Please, specify existing folder.", "Quillmark Extractor"},
  };
  for (const Case& c : cases) {
    folder->setText(QString::fromStdString(c.folder));
    // Leaving the page runs its check, which shows a box and keeps the tab on Encryption.
    sheet.Tabs()->setCurrentIndex(kGeneral);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), int(kEncryption)) << "leaving is refused";
    Ok(sheet);
    EXPECT_TRUE(sheet.isVisible());
    // Two boxes per case, one from the refused switch and one from OK: 2 after the first case, 4
    // after the second.
    ASSERT_EQ(m_ui.Boxes().size(), 2 * (&c - cases) + 2);
    for (size_t i = m_ui.Boxes().size() - 2; i < m_ui.Boxes().size(); ++i) {
      EXPECT_EQ(m_ui.Boxes()[i].text, c.text);
      EXPECT_EQ(m_ui.Boxes()[i].caption, c.caption);
      EXPECT_EQ(m_ui.Boxes()[i].flags & MB_ICONMASK, MB_ICONINFORMATION);
    }
    EXPECT_EQ(sheet.focusWidget(), folder);
  }
  EXPECT_EQ(StoredByte(encreg::szBIntoSingle), 0) << "nothing written while a check fails";

  // A folder typed without a separator is stored with one.
  std::filesystem::create_directory(m_files.File("out"));
  // Every check passes now, so the OK below writes the page.
  folder->setText(QString::fromStdString(m_files.File("out")));
  Find<QCheckBox>(sheet, "createArchive")->setChecked(true);
  Ok(sheet);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_EQ(StoredText(encreg::szUserAddFolder), m_files.File("out") + "/");
  EXPECT_EQ(StoredByte(encreg::szBIntoSingle), 1);
  EXPECT_EQ(StoredByte(encreg::szBDefAddFolder), 1);
}

TEST_F(OptionsTest, CheckingWipeWarnsAndStaysChecked) {
  OptionsPage sheet("Preferences", nullptr, kEncryption);
  auto* wipe = Find<QCheckBox>(sheet, "wipeOriginal");
  // Checking wipe shows one warning box and leaves the box checked.
  wipe->click();
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].caption, "Warning");
  EXPECT_EQ(m_ui.Boxes()[0].flags & MB_ICONMASK, MB_ICONWARNING);
  // rfind at position 0 tests whether the text starts with the warning.
  EXPECT_EQ(m_ui.Boxes()[0].text.rfind("CAUTION: original files will be wiped automatically without any warning \n", 0),
            0u);
  EXPECT_TRUE(wipe->isChecked());
  wipe->click();
  EXPECT_EQ(m_ui.Boxes().size(), 1u) << "clearing it asks nothing";
}

// ---- General ----

TEST_F(OptionsTest, TheGeneralPageRefusesRoundsOutsideTheirRanges) {
  struct Case {
    const char* wipe;
    const char* mash;
    const char* refusal;  // null: accepted
    const char* field;
  };
  // Mash rounds must lie in 1000-99999 and wipe rounds in 1-99, and an empty wipe field fails the
  // same range check. Both ends of each range are accepted.
  const Case cases[] = {
      {"3", "500", "Please enter an integer between 1000 and 99999.", "mashRounds"},
      {"0", "1000", "Please enter an integer between 1 and 99.", "wipeRounds"},
      {"", "1000", "Please enter an integer between 1 and 99.", "wipeRounds"},
      {"99", "99999", nullptr, nullptr},
      {"1", "1000", nullptr, nullptr},
  };
  // A known mash value, so that a refused OK can be seen to write nothing.
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteDWORD(encreg::szDwMashIterations, 2000, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wipe) + "/" + c.mash);
    // Boxes accumulate over the cases, so each case counts from this snapshot.
    const size_t boxes = m_ui.Boxes().size();
    OptionsPage sheet("Preferences", nullptr, kGeneral);
    sheet.show();
    Type(Find<QSpinBox>(sheet, "wipeRounds"), c.wipe);
    Type(Find<QSpinBox>(sheet, "mashRounds"), c.mash);
    Ok(sheet);
    if (c.refusal) {
      EXPECT_TRUE(sheet.isVisible());
      ASSERT_EQ(m_ui.Boxes().size(), boxes + 1);
      EXPECT_EQ(m_ui.Boxes().back().text, c.refusal);
      EXPECT_EQ(sheet.focusWidget(), Find<QSpinBox>(sheet, c.field)) << "the field gets the focus";
      EXPECT_EQ(StoredDword(encreg::szDwMashIterations), 2000) << "nothing written";
      // Closes the refused sheet before the next case builds a new one.
      Cancel(sheet);
    } else {
      EXPECT_EQ(sheet.result(), QDialog::Accepted);
      EXPECT_EQ(StoredDword(encreg::szDwWipeIterations), std::stol(c.wipe));
      EXPECT_EQ(StoredDword(encreg::szDwMashIterations), std::stol(c.mash));
    }
  }
}

// The arrows keep to the spins' own ranges, narrower than what may be typed.
TEST_F(OptionsTest, SpinArrowsStopAtTheirRangeWhileTypingReachesFurther) {
  struct Case {
    Tab tab;
    const char* spin;
    int first, last, widest;
  };
  // For mashRounds the arrows stop at 1 and 9999 while 99999 can still be set, and values below
  // 1000 are refused only by the page's check on OK.
  const Case cases[] = {
      {kGeneral, "wipeRounds", 1, 99, 99},
      {kGeneral, "mashRounds", 1, 9999, 99999},
      {kSession, "minutes", 1, 1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spin);
    OptionsPage sheet("Preferences", nullptr, c.tab);
    sheet.show();
    auto* spin = Find<QSpinBox>(sheet, c.spin);
    spin->setValue(c.first);
    spin->stepDown();
    EXPECT_EQ(spin->value(), c.first);
    spin->setValue(c.last);
    spin->stepUp();
    EXPECT_EQ(spin->value(), c.last);
    spin->setValue(c.widest);
    EXPECT_EQ(spin->value(), c.widest) << "typing is not held to the arrows' range";
    spin->setValue(0);
    EXPECT_EQ(spin->value(), 0) << "a number below the range reaches the page's check";
    // Stepping up from 0 lands on the arrows' first value.
    spin->stepUp();
    EXPECT_EQ(spin->value(), c.first);
    Cancel(sheet);
  }
}

TEST_F(OptionsTest, TheGeneralPageLoadsAndStoresItsChoices) {
  SetSetting(encreg::szBCompress, 0);
  // 3 shows as existsNever and existsPrompt stores 2; compressNone is 0 and compressAll is 1.
  SetSetting(encreg::szBFileExists, 3);
  SetSetting(encreg::szBRestoreTime, 0);
  OptionsPage sheet("Preferences", nullptr, kGeneral);
  EXPECT_TRUE(Find<QRadioButton>(sheet, "compressNone")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(sheet, "existsNever")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(sheet, "restoreFileTime")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(sheet, "overwrite")->isChecked()) << "a new profile asks before replacing";
  // Defaults, since no round counts were stored.
  EXPECT_EQ(Find<QSpinBox>(sheet, "wipeRounds")->value(), 3);
  EXPECT_EQ(Find<QSpinBox>(sheet, "mashRounds")->value(), 1000);
  Find<QRadioButton>(sheet, "compressAll")->click();
  Find<QRadioButton>(sheet, "existsPrompt")->click();
  Find<QCheckBox>(sheet, "overwrite")->click();
  Find<QCheckBox>(sheet, "restoreFileTime")->click();
  Ok(sheet);
  EXPECT_EQ(StoredByte(encreg::szBCompress), 1);
  EXPECT_EQ(StoredByte(encreg::szBFileExists), 2);
  EXPECT_EQ(StoredByte(encreg::szBOverwrite), 1);
  EXPECT_EQ(StoredByte(encreg::szBRestoreTime), 1);
}

// ---- Paths ----

class PathsTest : public OptionsTest {
 protected:
  // Every test here starts with an existing key folder, stored ring paths that point to two
  // written files under old/, and an empty new/ folder.
  void SetUp() override {
    OptionsTest::SetUp();
    SetKeyFolder(m_files.Str() + "/");
    m_oldPublic = m_files.Write("old/pubkeys.qpk", "public records");
    m_oldPrivate = m_files.Write("old/privkeys.qsk", "private records");
    std::filesystem::create_directory(m_files.File("new"));
    SetText(encreg::szFilePK, m_oldPublic);
    SetText(encreg::szFileSK, m_oldPrivate);
  }
  std::string m_oldPublic, m_oldPrivate;
};

TEST_F(PathsTest, ANewKeyRingPathAsksToCopyThePreviousFile) {
  struct Case {
    int answer;
    std::string contents;
  };
  // IDNO leaves the new ring empty, while IDYES copies the old ring into it.
  const Case cases[] = {{IDNO, ""}, {IDYES, "public records"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string newPublic = m_files.File("new/ring" + std::to_string(c.answer) + ".qpk");
    // The queued answer goes to the copy question asked on OK.
    m_ui.QueueAnswer(c.answer);
    OptionsPage sheet("Preferences", nullptr, kPaths);
    EXPECT_EQ(Find<QLineEdit>(sheet, "publicKeysFile")->text().toStdString(), m_oldPublic);
    Find<QLineEdit>(sheet, "publicKeysFile")->setText(QString::fromStdString(newPublic));
    Ok(sheet);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_FALSE(m_ui.Boxes().empty());
    const auto& box = m_ui.Boxes().back();
    EXPECT_EQ(box.text, "The specified new public keys file\n" + newPublic +
                            "\nwill now be created.\n\nDo you want to copy the contents of\n" + m_oldPublic +
                            "\nto this new file?");
    // Exactly the Yes and No buttons with the information icon.
    EXPECT_EQ(box.flags, unsigned(MB_YESNO | MB_ICONINFORMATION));
    EXPECT_EQ(qmtest::ReadFile(newPublic), c.contents);
    EXPECT_EQ(StoredText(encreg::szFilePK), newPublic);
    // The old ring is only read and stays in place.
    EXPECT_EQ(qmtest::ReadFile(m_oldPublic), "public records");
    // Restores the stored path so that the next case changes it from the old ring again.
    SetText(encreg::szFilePK, m_oldPublic);
  }
  EXPECT_EQ(m_ui.Boxes().size(), 2u) << "the private file was unchanged and asked nothing";
}

TEST_F(PathsTest, APrivateRingIsCreatedPrivateAndSamePathsAskNothing) {
  const std::string newPrivate = m_files.File("new/privkeys.qsk");
  m_ui.QueueAnswer(IDYES);
  OptionsPage sheet("Preferences", nullptr, kPaths);
  Find<QLineEdit>(sheet, "privateKeysFile")->setText(QString::fromStdString(newPrivate));
  Ok(sheet);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text.rfind("The specified new private keys file\n", 0), 0u);
  EXPECT_EQ(qmtest::ReadFile(newPrivate), "private records");
  // The copied private ring can only be used by its owner: it has no group or other permission
  // bits.
  EXPECT_EQ(std::filesystem::status(newPrivate).permissions() &
                (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);

  EXPECT_EQ(StoredText(encreg::szKeyFolder), m_files.Str() + "/");

  OptionsPage again("Preferences", nullptr, kPaths);
  // Changing only the key folder asks nothing and copies nothing.
  Find<QLineEdit>(again, "keyFolder")->setText(QString::fromStdString(m_files.File("new")));
  Ok(again);
  EXPECT_EQ(again.result(), QDialog::Accepted);
  EXPECT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(StoredText(encreg::szKeyFolder), m_files.File("new") + "/") << "a typed folder is kept with a separator";
}

TEST_F(PathsTest, ThePathsPageChecksFoldersInOrder) {
  struct Field {
    const char* name;
    std::string good, bad;
    const char* refusal;
  };
  // Checked in this order: key folder, public ring folder, private ring folder. A bare name such
  // as s.qsk has no existing folder and is refused.
  const Field fields[] = {
      {"keyFolder", m_files.Str(), m_files.File("nowhere/"),
       "Key folder should exist. Please, specify existing directory."},
      {"publicKeysFile", m_files.File("new/p.qpk"), m_files.File("nowhere/p.qpk"),
       "Directory for public keys file does not exist. Please, specify existing directory."},
      {"privateKeysFile", m_files.File("new/s.qsk"), "s.qsk",
       "Directory for private keys file does not exist. Please, specify existing directory."},
  };
  // Field i is the first bad one: the ones before it pass, the ones after it
  // are never reached.
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(fields[i].name);
    OptionsPage sheet("Preferences", nullptr, kPaths);
    // Trace for i = 1: the key folder is good and both ring paths are bad, so only the public
    // refusal appears, bringing the total to 2.
    for (size_t j = 0; j < 3; ++j)
      Find<QLineEdit>(sheet, fields[j].name)->setText(QString::fromStdString(j < i ? fields[j].good : fields[j].bad));
    Ok(sheet);
    EXPECT_TRUE(sheet.isVisible());
    // Boxes accumulate, one per case.
    ASSERT_EQ(m_ui.Boxes().size(), i + 1);
    EXPECT_EQ(m_ui.Boxes().back().text, fields[i].refusal);
    EXPECT_EQ(m_ui.Boxes().back().caption, "Quillmark");
    EXPECT_EQ(sheet.focusWidget(), Find<QLineEdit>(sheet, fields[i].name));
    Cancel(sheet);
  }
  EXPECT_EQ(StoredText(encreg::szFileSK), m_oldPrivate);
  EXPECT_FALSE(std::filesystem::exists(m_files.File("new/p.qpk"))) << "nothing is created before every check passed";
}

TEST_F(PathsTest, AKeyRingThatCannotBeMadeKeepsTheUserOnThePage) {
  const std::string folder = m_files.File("new");  // a folder is no file
  OptionsPage sheet("Preferences", nullptr, kPaths);
  auto* field = Find<QLineEdit>(sheet, "publicKeysFile");
  field->setText(QString::fromStdString(folder));
  Ok(sheet);
  EXPECT_TRUE(sheet.isVisible());
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  // Creating a file at a folder's path fails on OK and shows an error box, unlike the information
  // boxes of the path checks.
  EXPECT_EQ(m_ui.Boxes()[0].text, "Cannot create file: " + folder);
  EXPECT_EQ(m_ui.Boxes()[0].caption, "Error");
  EXPECT_EQ(m_ui.Boxes()[0].flags & MB_ICONMASK, MB_ICONERROR);
  EXPECT_EQ(sheet.focusWidget(), field);
  EXPECT_EQ(StoredText(encreg::szFilePK), m_oldPublic);
}

TEST_F(PathsTest, TheBrowseButtonsFillTheFields) {
  OptionsPage sheet("Preferences", nullptr, kPaths);
  // Answers are taken in click order: first the public ring file, then the folder.
  m_ui.QueuePath(m_files.File("new/mine.qpk"));
  m_ui.QueuePath(m_files.Str() + "/new");
  Find<QPushButton>(sheet, "publicKeysBrowse")->click();
  Find<QPushButton>(sheet, "keyFolderBrowse")->click();
  EXPECT_EQ(Find<QLineEdit>(sheet, "publicKeysFile")->text().toStdString(), m_files.File("new/mine.qpk"));
  // The chosen folder gets a trailing separator.
  EXPECT_EQ(Find<QLineEdit>(sheet, "keyFolder")->text().toStdString(), m_files.Str() + "/new/");
  ASSERT_EQ(m_ui.Dialogs().size(), 2u);
  EXPECT_EQ(m_ui.Dialogs()[0].request.title, "Specify file name");
  ASSERT_EQ(m_ui.Dialogs()[0].request.filters.size(), 1u);
  EXPECT_EQ(m_ui.Dialogs()[0].request.filters[0].pattern, "*.qpk");
  EXPECT_EQ(m_ui.Dialogs()[1].request.title, "Select folder where secret keys are to be stored.");
}

// ---- Quick Encrypt ----

TEST_F(OptionsTest, TheSessionBoxDisablesTheNewKeyBoxAndTheNamingRadios) {
  CRegistry quick(HKEY_CURRENT_USER, encreg::szEncRegQuick);
  // Naming 1 shows as namingOriginal.
  quick.WriteBYTE(qmQuickReg::szBNaming, 1, nullptr);
  quick.WriteBYTE(qmQuickReg::szBSession, 1, nullptr);
  OptionsPage sheet("Preferences", nullptr, kQuickEncrypt);
  auto* session = Find<QCheckBox>(sheet, "useSession");
  QWidget* governed[] = {Find(sheet, "newKey"), Find(sheet, "namingOriginal"), Find(sheet, "namingTime")};
  EXPECT_TRUE(session->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(sheet, "namingOriginal")->isChecked());
  for (QWidget* w : governed) EXPECT_FALSE(w->isEnabled()) << "on opening";
  session->click();
  for (QWidget* w : governed) EXPECT_TRUE(w->isEnabled());
  Find<QCheckBox>(sheet, "newKey")->click();
  Find<QRadioButton>(sheet, "namingTime")->click();
  session->click();
  // Choices made while the boxes were enabled are kept, and still stored, after the session box
  // disables them again.
  for (QWidget* w : governed) EXPECT_FALSE(w->isEnabled());
  Ok(sheet);
  EXPECT_EQ(StoredByte(qmQuickReg::szBNewKey, encreg::szEncRegQuick), 1);
  // namingTime stores 0.
  EXPECT_EQ(StoredByte(qmQuickReg::szBNaming, encreg::szEncRegQuick), 0);
  EXPECT_EQ(StoredByte(qmQuickReg::szBSession, encreg::szEncRegQuick), 1);
}

// ---- Session ----

TEST_F(OptionsTest, ASessionOptionWithoutASecretIsRefused) {
  // Stored choice 2 is not kept: with no manager running, the page shows sessionNone and writes 0
  // while loading, before any OK.
  SetSetting(encreg::szBSession, 2);
  OptionsPage sheet("Preferences", nullptr, kSession);
  auto* set = Find<QPushButton>(sheet, "setSession");
  EXPECT_TRUE(Find<QRadioButton>(sheet, "sessionNone")->isChecked()) << "no manager runs, so none is used";
  EXPECT_EQ(StoredByte(encreg::szBSession), 0);
  EXPECT_FALSE(set->isEnabled());
  Find<QRadioButton>(sheet, "sessionPassword")->click();
  EXPECT_TRUE(set->isEnabled());

  // Cancelling the passphrase prompt leaves the page without a secret.
  m_ui.QueuePassphrase(std::nullopt);
  set->click();  // cancelled: still no secret
  Ok(sheet);
  EXPECT_TRUE(sheet.isVisible());
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Length of key/password is zero.\nPlease, enter valid key or password.");
  // Focus goes to the set button so that a secret can be entered.
  EXPECT_EQ(sheet.focusWidget(), set);
  EXPECT_EQ(StoredByte(encreg::szBSession), 0);

  // A passphrase given satisfies the check; a switch to a key asks anew.
  m_ui.QueuePassphrase(std::string("session words"));
  set->click();
  // Both prompts are counted, the cancelled one and this one.
  ASSERT_EQ(m_ui.Dialogs().size(), 2u);
  EXPECT_TRUE(m_ui.Dialogs()[1].confirm) << "a new secret is typed twice";
  // Validate runs the page's check directly, without OK.
  EXPECT_TRUE(sheet.Page(5)->Validate());
  Find<QRadioButton>(sheet, "sessionKey")->click();
  // A passphrase does not satisfy the key choice, and Validate shows the refusal box itself,
  // raising the count to 2.
  EXPECT_FALSE(sheet.Page(5)->Validate());
  EXPECT_EQ(m_ui.Boxes().size(), 2u);

  Find<QRadioButton>(sheet, "sessionNone")->click();
  EXPECT_FALSE(set->isEnabled());
  // The no-session choice needs no secret, so OK stores 0.
  Ok(sheet);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_EQ(StoredByte(encreg::szBSession), 0);
}

// ---- Interface ----

TEST_F(OptionsTest, TheInterfacePageShowsAndStoresItsThreeBoxes) {
  OptionsPage sheet("Preferences", nullptr, kInterface);
  auto* quick = Find<QCheckBox>(sheet, "showQuickMenu");
  auto* product = Find<QCheckBox>(sheet, "showProductMenu");
  auto* obscure = Find<QCheckBox>(sheet, "obscure");
  // Fresh profile defaults: the quick menu is off and the other two are on.
  EXPECT_FALSE(quick->isChecked());
  EXPECT_TRUE(product->isChecked());
  EXPECT_TRUE(obscure->isChecked());
  EXPECT_EQ(quick->text(), QStringLiteral("Show \"Quickly encrypt to...\" menu"));
  quick->click();
  product->click();
  obscure->click();
  // Each box was flipped once, so each stored byte is the opposite of its default.
  Ok(sheet);
  EXPECT_EQ(StoredByte(encreg::szBShowQEMenu), 1);
  EXPECT_EQ(StoredByte(encreg::szBShowQMMenu), 0);
  EXPECT_EQ(StoredByte(encreg::szBObscure), 0);
}

}  // namespace
