// The Encrypt dialog as someone meets it the first time: the key question
// over a window already shown, an output it proposes that it also takes,
// buttons that say what they do and answer the keyboard, and a word at
// the end about what was written.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <set>

#include "platform/rz_registry.h"
#include "ui/encrypt_dialog.h"
#include "ui/encrypt_settings.h"
#include "encrypt_dialog_fixture.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;
using qm::ui::CDlgEncrypt;

class EncryptDialogUseTest : public qmtest::EncryptDialogFixture {
 protected:
  static std::string Output(CDlgEncrypt& dialog) {
    return dialog.findChild<QComboBox*>(QStringLiteral("output"))->currentText().toStdString();
  }
};

TEST_F(EncryptDialogUseTest, TheKeyQuestionWaitsForTheWindowToShow) {
  const std::string source = m_dir.Write("plan.txt", "the plan");
  CDlgEncrypt dialog(nullptr, {source}, CDlgEncrypt::kPassphrase);
  bool shownUnder = false, asked = false;
  qmtest::WhenModalShows([&](QWidget* modal) {
    asked = true;
    shownUnder = dialog.isVisible();
    modal->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
  });
  QTest::qWait(250);
  EXPECT_FALSE(asked) << "nothing is asked before the window shows";
  EXPECT_EQ(dialog.Files().GetFileCount(), 0);
  dialog.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked; }, 2000));
  EXPECT_TRUE(shownUnder);
  EXPECT_EQ(dialog.Files().GetFileCount(), 1);
}

// Each proposal is taken as it stands by Encrypt, and the run ends with one
// message saying what was written where.
TEST_F(EncryptDialogUseTest, TheProposedOutputIsOneTheDialogTakes) {
  struct Case {
    const char* label;
    unsigned char intoSingle;
    std::vector<std::string> paths;
    std::string proposed;
    std::string written;
    const char* count;
  };
  fs::create_directories(m_dir.Path() / "photos" / "old");
  m_dir.Write("photos/a.jpg", "a");
  m_dir.Write("photos/old/b.jpg", "b");
  const std::string one = m_dir.Write("one.txt", "1");
  const std::string two = m_dir.Write("two.txt", "2");
  const std::string folder = m_dir.File("photos");
  const Case cases[] = {
      {"one folder into an archive", 1, {folder}, folder + ".qma", folder + ".qma", "2 files"},
      {"one folder given with a slash", 1, {folder + "/"}, folder + ".qma", folder + ".qma", "2 files"},
      {"several files into an archive", 1, {one, two}, m_dir.File("one"), m_dir.File("one.qma"), "2 files"},
      {"one file, the first guess", 0, {one}, m_dir.File("one"), m_dir.File("one.qmp"), "1 file"},
      {"several files into their folder", 0, {one, two}, m_dir.Str() + "/", m_dir.File("two.txt.qmp"), "2 files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetByte(encreg::szBIntoSingle, c.intoSingle);
    fs::remove(c.written);
    auto dialog = Open(c.paths);
    EXPECT_EQ(Output(*dialog), c.proposed);
    const size_t boxes = m_ui.Boxes().size();
    dialog->Encrypt();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(fs::exists(c.written));
    ASSERT_EQ(m_ui.Boxes().size(), boxes + 1);
    const std::string output = c.intoSingle || c.paths.size() == 1 ? c.written : c.proposed;
    EXPECT_EQ(m_ui.Boxes().back().text, "Encrypted " + std::string(c.count) + " into " + output + ".");
    EXPECT_EQ(m_ui.Boxes().back().flags, unsigned(MB_OK | MB_ICONINFORMATION));
    fs::remove(c.written);
  }
  EXPECT_EQ(qm::ui::ArchiveOutputGuess(m_dir.File("one.txt"), "/safe"), "/safe/one");
  EXPECT_EQ(qm::ui::ArchiveOutputGuess(folder, "/safe/"), "/safe/photos.qma");
  EXPECT_EQ(qm::ui::ArchiveOutputGuess(m_dir.File(".profile"), ""), m_dir.File(".profile"));
}

// A proposal the user did not touch follows the archive setting when
// Preferences changes it; one the user typed stays.
TEST_F(EncryptDialogUseTest, AnUntouchedProposalFollowsTheArchiveSetting) {
  const std::string one = m_dir.Write("one.txt", "1"), two = m_dir.Write("two.txt", "2");
  for (bool typed : {false, true}) {
    SetByte(encreg::szBIntoSingle, 0);
    auto dialog = Open({one, two});
    if (typed) dialog->findChild<QComboBox*>(QStringLiteral("output"))->setEditText("/typed/");
    qmtest::WhenModalShows([](QWidget* sheet) {
      CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE(encreg::szBIntoSingle, 1, nullptr);
      sheet->close();
    });
    dialog->findChild<QToolButton*>(QStringLiteral("preferences"))->click();
    EXPECT_EQ(Output(*dialog), typed ? "/typed/" : m_dir.File("one")) << typed;
  }
}

// Every button keeps its tooltip and shows a text whose Alt key presses it;
// no two share a key.
TEST_F(EncryptDialogUseTest, ButtonsSayWhatTheyDoAndAnswerTheKeyboard) {
  const struct {
    const char* name;
    const char* tip;
  } buttons[] = {
      {"addFiles", "Add files"},
      {"addFolder", "Add directories"},
      {"removeFiles", "Remove files from list"},
      {"clearList", "Clear list"},
      {"excludeFilter", "Apply exclude filter"},
      {"includeFilter", "Apply include filter"},
      {"defineFilter", "Define filter"},
      {"encrypt", "Encrypt selected items"},
      {"preferences", "Set current settings"},
      {"keyButton", "Set key or passphrase"},
      {"closeButton", "Close dialog box"},
  };
  auto dialog = Open({m_dir.Write("a.txt", "a"), m_dir.Write("b.txt", "b")});
  std::set<QString> keys;
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.name);
    auto* button = dialog->findChild<QToolButton*>(QLatin1String(b.name));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip().toStdString(), b.tip);
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    const QString key = QKeySequence::mnemonic(button->text()).toString();
    EXPECT_FALSE(key.isEmpty()) << button->text().toStdString();
    EXPECT_TRUE(keys.insert(key).second) << key.toStdString() << " twice";
  }

  dialog->show();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  ASSERT_EQ(dialog->Files().GetFileCount(), 2);
  // Through the window, as the keyboard reaches it, so shortcuts apply; a
  // button pressed by its key shows the press for a moment before it acts.
  QTest::keyClick(dialog->windowHandle(), Qt::Key_L, Qt::AltModifier);  // C&lear
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->Files().GetFileCount() == 0; }, 2000));
  QTest::keyClick(dialog->windowHandle(), Qt::Key_C, Qt::AltModifier);  // &Close
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 2000));
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

}  // namespace
