// The archive window over a real small archive: unlocking it, the list, and
// each action as the user reaches it, answered through the scripted port.
#include <QAbstractButton>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "operations/archive_ops.h"
#include "ui/archive_window.h"
#include "ui/commands.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;
using qm::ui::ArchiveEntryModel;
using qm::ui::ArchiveWindow;

class ArchiveWindowTest : public qmtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    m_archive = m_dir.File("box.qma");
    qm::ops::AddToArchiveRequest request;
    request.archive = m_archive;
    request.code = 3;
    qmtest::UsePassphrase(request.key);
    request.files = {m_dir.Write("in/a.txt", "alpha"), m_dir.Write("in/b.txt", std::string(1234567, 'b'))};
    const qm::ops::ArchiveOutcome made = qm::ops::AddToArchive(request);
    ASSERT_TRUE(made.Ok()) << made.Message();
  }

  // A window already unlocked with the archive's passphrase.
  std::unique_ptr<ArchiveWindow> Opened() {
    auto window = std::make_unique<ArchiveWindow>(m_archive);
    qm::ops::KeyMaterial key;
    qmtest::UsePassphrase(key);
    window->UseKey(key);
    EXPECT_TRUE(window->Refresh());
    return window;
  }

  // The list as shown: "name size packed" per row, in the view's order.
  static std::vector<std::string> Rows(ArchiveWindow& window) {
    std::vector<std::string> rows;
    QAbstractItemModel* shown = window.View()->model();
    for (int row = 0; row < shown->rowCount(); ++row)
      rows.push_back(shown->index(row, ArchiveEntryModel::Name).data().toString().toStdString() + " " +
                     shown->index(row, ArchiveEntryModel::Size).data().toString().toStdString());
    return rows;
  }

  static void Select(ArchiveWindow& window, const std::vector<std::string>& names) {
    QAbstractItemModel* shown = window.View()->model();
    window.View()->clearSelection();
    for (int row = 0; row < shown->rowCount(); ++row)
      for (const std::string& name : names)
        if (shown->index(row, 0).data().toString().toStdString() == name)
          window.View()->selectionModel()->select(shown->index(row, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  static void Click(ArchiveWindow& window, const char* name) {
    auto* button = window.findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
  }

  std::string m_archive;
};

// A wrong passphrase is told and asked for again; the right one lists the
// entries with their sizes in digit groups.
TEST_F(ArchiveWindowTest, UnlocksWithThePassphraseAndListsTheEntries) {
  ArchiveWindow window(m_archive);
  int asked = 0;
  std::function<void(QWidget*)> answer = [&](QWidget* dialog) {
    ++asked;
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("passphrase"));
    ASSERT_NE(edit, nullptr);
    edit->setText(asked == 1 ? "wrong" : qmtest::kUiPassphrase);
    dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
    if (asked == 1) qmtest::WhenModalShows(answer);
  };
  qmtest::WhenModalShows(answer);
  ASSERT_TRUE(window.Unlock());
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(Rows(window), (std::vector<std::string>{"a.txt 5", "b.txt 1 234 567"}));
  auto packed = window.View()->model()->index(1, ArchiveEntryModel::Packed).data().toString();
  EXPECT_FALSE(packed.isEmpty());
}

// A keyboard reaches the buttons from the list: Tab leaves it, whichever
// row is current, rather than wandering from cell to cell for ever.
TEST_F(ArchiveWindowTest, TabLeavesTheListForTheButtons) {
  auto window = Opened();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  for (int row : {0, 1}) {
    window->View()->setCurrentIndex(window->View()->model()->index(row, ArchiveEntryModel::Name));
    window->View()->setFocus();
    QTest::keyClick(window->View(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->findChild<QWidget*>(QStringLiteral("extractAllButton"))) << row;
  }
}

TEST_F(ArchiveWindowTest, CancellingThePassphraseOpensNothing) {
  ArchiveWindow window(m_archive);
  qmtest::WhenModalShows([](QWidget* dialog) {
    dialog->findChild<QAbstractButton*>(QStringLiteral("cancelButton"))->click();
  });
  EXPECT_FALSE(window.Unlock());
  EXPECT_TRUE(m_ui.Boxes().empty());
}

// Sorting by Size uses the numbers, not the grouped texts; a selected
// entry stays selected wherever the sort moves it.
TEST_F(ArchiveWindowTest, SortsBySizeByValue) {
  qm::ops::AddToArchiveRequest request;
  request.archive = m_archive;
  qmtest::UsePassphrase(request.key);
  request.files = {m_dir.Write("in/c.txt", std::string(99, 'c'))};
  ASSERT_TRUE(qm::ops::AddToArchive(request).Ok());
  auto window = Opened();
  Select(*window, {"c.txt"});
  window->View()->sortByColumn(ArchiveEntryModel::Size, Qt::AscendingOrder);
  EXPECT_EQ(Rows(*window), (std::vector<std::string>{"a.txt 5", "c.txt 99", "b.txt 1 234 567"}));
  EXPECT_EQ(window->SelectedNames(), std::vector<std::string>{"c.txt"});
  window->View()->sortByColumn(ArchiveEntryModel::Size, Qt::DescendingOrder);
  EXPECT_EQ(Rows(*window), (std::vector<std::string>{"b.txt 1 234 567", "c.txt 99", "a.txt 5"}));
  EXPECT_EQ(window->SelectedNames(), std::vector<std::string>{"c.txt"});
  window->View()->sortByColumn(ArchiveEntryModel::Name, Qt::AscendingOrder);
  EXPECT_EQ(window->SelectedNames(), std::vector<std::string>{"c.txt"});
}

TEST_F(ArchiveWindowTest, ExtractsTheSelectedEntriesOnly) {
  auto window = Opened();
  const std::string out = m_dir.File("out");
  fs::create_directories(out);
  Select(*window, {"a.txt"});
  m_ui.QueuePath(out);
  Click(*window, "extractButton");
  EXPECT_EQ(qmtest::ReadFile(out + "/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(out + "/b.txt"));
  EXPECT_TRUE(m_ui.Boxes().empty()) << m_ui.Boxes()[0].text;

  m_ui.QueuePath(std::nullopt);  // the folder dialog cancelled: nothing happens
  Click(*window, "extractAllButton");
  EXPECT_FALSE(fs::exists(out + "/b.txt"));
}

TEST_F(ArchiveWindowTest, AddsReplacesAndRemoves) {
  auto window = Opened();
  m_ui.QueuePath(m_dir.Write("new/c.txt", "gamma"));
  Click(*window, "addButton");
  EXPECT_EQ(Rows(*window), (std::vector<std::string>{"a.txt 5", "b.txt 1 234 567", "c.txt 5"}));

  Select(*window, {"b.txt"});
  m_ui.QueuePath(m_dir.Write("new/b.txt", "beta"));
  Click(*window, "replaceButton");
  EXPECT_EQ(Rows(*window), (std::vector<std::string>{"a.txt 5", "b.txt 4", "c.txt 5"}));

  // No keeps the entries; Yes removes them.
  Select(*window, {"a.txt", "c.txt"});
  m_ui.QueueAnswer(IDNO);
  Click(*window, "removeButton");
  EXPECT_EQ(Rows(*window).size(), 3u);
  EXPECT_EQ(m_ui.Boxes().back().text, "Remove 2 files from the archive?");
  Select(*window, {"a.txt", "c.txt"});
  m_ui.QueueAnswer(IDYES);
  Click(*window, "removeButton");
  EXPECT_EQ(Rows(*window), std::vector<std::string>{"b.txt 4"});

  const std::string out = m_dir.File("all");
  fs::create_directories(out);
  m_ui.QueuePath(out);
  Click(*window, "extractAllButton");
  EXPECT_EQ(qmtest::ReadFile(out + "/b.txt"), "beta");
  EXPECT_EQ(m_ui.Unused(), 0u);
}

// Delete in the list removes the selection after the same question, whose
// default keeps the entries; "Add Folder..." adds a folder with its subfolders.
TEST_F(ArchiveWindowTest, DeleteRemovesAndAddFolderAddsATree) {
  auto window = Opened();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->View()->setFocus();
  Select(*window, {"a.txt"});
  m_ui.QueueAnswer(IDNO);
  QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Remove a.txt from the archive?");
  EXPECT_EQ(m_ui.Boxes()[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  EXPECT_EQ(Rows(*window).size(), 2u);
  m_ui.QueueAnswer(IDYES);
  QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
  EXPECT_EQ(Rows(*window), std::vector<std::string>{"b.txt 1 234 567"});

  m_dir.Write("tree/top.txt", "top");
  m_dir.Write("tree/sub/deep.txt", "deep");
  m_ui.QueuePath(m_dir.File("tree"));
  Click(*window, "addFolderButton");
  EXPECT_EQ(Rows(*window), (std::vector<std::string>{"b.txt 1 234 567", "tree/sub/deep.txt 4", "tree/top.txt 3"}));
  EXPECT_EQ(m_ui.Unused(), 0u);
}

// An entry's name comes from whoever made the archive: the list and the
// question that names it show its control bytes as escapes.
TEST_F(ArchiveWindowTest, NamesShowNoControlCharacters) {
  const std::string evil = "evil\x1b]0;pwned\x07\nfake.txt 5\x9b";
  qm::ops::AddToArchiveRequest request;
  request.archive = m_archive;
  qmtest::UsePassphrase(request.key);
  request.files = {m_dir.Write("in/" + evil, "x")};
  ASSERT_TRUE(qm::ops::AddToArchive(request).Ok());
  auto window = Opened();

  const auto hasControl = [](const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); });
  };
  QAbstractItemModel* shown = window->View()->model();
  ASSERT_EQ(shown->rowCount(), 3);
  for (int row = 0; row < shown->rowCount(); ++row) {
    const QString name = shown->index(row, ArchiveEntryModel::Name).data().toString();
    EXPECT_FALSE(hasControl(name)) << name.toStdString();
  }
  const std::string escaped = "evil\\x1b]0;pwned\\x07\\nfake.txt 5\\x9b";
  EXPECT_EQ(Rows(*window), (std::vector<std::string>{"a.txt 5", "b.txt 1 234 567", escaped + " 1"}));

  Select(*window, {escaped});
  m_ui.QueueAnswer(IDNO);
  Click(*window, "removeButton");
  ASSERT_FALSE(m_ui.Boxes().empty());
  EXPECT_EQ(m_ui.Boxes().back().text, "Remove " + escaped + " from the archive?");
}

// Removing the last entry deletes the archive, and the window closes.
TEST_F(ArchiveWindowTest, RemovingEveryEntryClosesTheWindow) {
  auto window = Opened();
  window->show();
  Select(*window, {"a.txt", "b.txt"});
  m_ui.QueueAnswer(IDYES);
  Click(*window, "removeButton");
  EXPECT_FALSE(fs::exists(m_archive));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Accepted);
}

}  // namespace

// A file that no secret opens is told by name before anything is asked, in
// the archive window and in the desktop's decryption alike.
TEST_F(ArchiveWindowTest, AFileNothingOpensIsToldByName) {
  const std::string plain = m_dir.Write("notes.qma", "a plain text file, long enough to be taken for a header\n");
  ArchiveWindow window(plain);
  EXPECT_FALSE(window.Unlock());
  EXPECT_TRUE(qm::ui::OpenedOtherwise({m_archive, plain}));
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  EXPECT_EQ(m_ui.Boxes()[0].text, plain + " is not an encrypted file.");
  EXPECT_EQ(m_ui.Boxes()[1].text, plain + " is not an encrypted file.\n\nNothing was decrypted.");
  EXPECT_TRUE(m_ui.Dialogs().empty());
  EXPECT_FALSE(qm::ui::OpenedOtherwise({m_archive}));
}

namespace {

// A damaged archive still opens, offers recovery and nothing else that
// would need its list; recovering extracts the intact entry, tells what
// was lost and leaves the archive as it was.
TEST_F(ArchiveWindowTest, ADamagedArchiveOffersToRecoverItsIntactEntries) {
  std::string bytes = qmtest::ReadFile(m_archive);
  bytes[bytes.size() - 100] ^= 0x01;  // inside b.txt, the second entry
  m_dir.Write("box.qma", bytes);
  ArchiveWindow window(m_archive);
  qmtest::WhenModalShows([](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("passphrase"))->setText(qmtest::kUiPassphrase);
    dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
  });
  ASSERT_TRUE(window.Unlock());
  EXPECT_TRUE(window.Damaged());
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_NE(m_ui.Boxes()[0].text.find("Wrong file checksum"), std::string::npos) << m_ui.Boxes()[0].text;
  auto* recover = window.findChild<QAbstractButton*>(QStringLiteral("recoverButton"));
  ASSERT_NE(recover, nullptr);
  EXPECT_FALSE(recover->isHidden());
  EXPECT_EQ(recover->text(), "Recover intact entries...");
  // Extracting all of it or adding to it would stop at the damage.
  for (const char* name : {"extractAllButton", "addButton", "addFolderButton"})
    EXPECT_FALSE(window.findChild<QAbstractButton*>(QLatin1String(name))->isEnabled()) << name;
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("summary"))->text().toStdString(),
            "The archive is damaged; its intact entries can be recovered.");

  const std::string out = m_dir.File("recovered");
  fs::create_directories(out);
  m_ui.QueuePath(out);
  Click(window, "recoverButton");
  EXPECT_EQ(qmtest::ReadFile(out + "/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(out + "/b.txt"));
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  const size_t second = 44 + 5 + 4 + 5 + 4;  // a.txt's header, its one chunk and checksum
  EXPECT_EQ(m_ui.Boxes()[1].text,
            "1 recovered, 1 lost\nb.txt (bytes " + std::to_string(second) + "-" + std::to_string(bytes.size() - 1) + ")");
  EXPECT_EQ(qmtest::ReadFile(m_archive), bytes);

  // An intact archive does not offer it.
  auto intact = std::make_unique<ArchiveWindow>(m_dir.File("none.qma"));
  EXPECT_TRUE(intact->findChild<QAbstractButton*>(QStringLiteral("recoverButton"))->isHidden());
}

}  // namespace
