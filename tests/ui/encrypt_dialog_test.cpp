// The Encrypt dialog offscreen: its list, its checks, its stored lists and
// a run from the list to encrypted files that decrypt again.
#include "ui/encrypt_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <optional>

#include "crypto/key_files.h"
#include "operations/archive_ops.h"
#include "platform/rz_registry.h"
#include "ui/encrypt_list.h"
#include "ui/encrypt_settings.h"
#include "ui/encrypt_window.h"
#include "ui/hex_key_edit.h"
#include "encrypt_dialog_fixture.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;
using qm::ui::CDlgEncrypt;
using qm::ui::EncryptListModel;

// Opens dialogs through the fixture's Open, finds their parts by object name, scripts the modal
// questions they raise, and proves each output by decrypting it again.
class EncryptDialogTest : public qmtest::EncryptDialogFixture {
 protected:
  template <typename T>
  static T* Child(QWidget* parent, const char* name) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void; a missing child is reported and null comes back.
    T* child = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  static void SetOutput(CDlgEncrypt& dialog, const std::string& output) {
    // The output combo is editable, and its edit text is what Encrypt takes as the output path;
    // the refused-output test reads it back unchanged.
    Child<QComboBox>(&dialog, "output")->setEditText(QString::fromStdString(output));
  }

  // The column's texts from top to bottom.
  static std::vector<std::string> Column(const EncryptListModel& model, int column) {
    // Reads the display text of each row, so sizes come back grouped as shown, for example "1 234
    // 567".
    std::vector<std::string> texts;
    for (int row = 0; row < model.rowCount(); ++row)
      texts.push_back(model.index(row, column).data().toString().toStdString());
    return texts;
  }

  static void Press(QWidget* modal, const char* name) {
    auto* button = modal->findChild<QPushButton*>(QLatin1String(name));
    // An ASSERT here only leaves Press, not the test that called it.
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }

  static std::vector<uint8_t> FieldBytes(QWidget* modal, const char* name) {
    auto* field = modal->findChild<CHexKeyEdit*>(QLatin1String(name));
    // A missing field gives an empty vector, so the caller's comparison fails instead of reading
    // through a null pointer.
    if (!field) return {};
    // Exactly Length() bytes are read, so the vector matches the field's size: 32 for the AES key
    // field and 16 for the IV field in the tests below.
    std::vector<uint8_t> bytes(size_t(field->Length()));
    field->GetData(bytes.data(), field->Length());
    return bytes;
  }

  // The next passphrase question: typed twice and confirmed, or cancelled
  // (nullopt). The question's window name goes to `asked`.
  static void AnswerPassphrase(std::optional<std::string> passphrase, std::vector<std::string>* asked = nullptr) {
    // Both values are captured by copy, so the optional passphrase and the pointer still exist
    // when the lambda runs later inside the dialog's exec().
    qmtest::WhenModalShows([passphrase, asked](QWidget* modal) {
      if (asked) asked->push_back(modal->objectName().toStdString());
      // Returning Press's void result ends the answer right after Cancel, without typing anything.
      if (!passphrase) return Press(modal, "cancelButton");
      // A new passphrase must be typed twice, so both fields get the same text before OK.
      for (const char* name : {"passphrase", "verify"})
        modal->findChild<QLineEdit*>(QLatin1String(name))->setText(QString::fromStdString(*passphrase));
      Press(modal, "okButton");
    });
  }

  std::vector<std::string> ThreeFiles() {
    // Chosen so that an order that ignores case gives A, b, c, with three different sizes (11, 1
    // and 7 bytes) and one extension that differs, for the filter tests; each call writes the same
    // three files again.
    return {m_dir.Write("b.txt", "bravo-bravo"), m_dir.Write("A.txt", "a"), m_dir.Write("c.doc", "charlie")};
  }

  // Decrypts `encrypted` beside itself once its source `plain` is gone,
  // and reads what comes back.
  std::string Decrypted(const std::string& encrypted, const std::string& plain) {
    // The source is removed first so the decrypted file can take its old name, with no question
    // about an existing file.
    fs::remove(plain);
    qm::ops::DecryptRequest request;
    request.paths = {encrypted};
    request.askKey = GivesPassphrase();
    const qm::ops::Outcome outcome = qm::ops::DecryptFiles(request);
    EXPECT_TRUE(outcome.Ok()) << outcome.Message();
    return qmtest::ReadFile(plain);
  }
};

// One file gives a file name; several give a folder unless the single-archive setting is on, when
// the one archive still needs a file name.
TEST_F(EncryptDialogTest, OutputLabelFollowsTheCountAndTheArchiveSetting) {
  struct Case {
    size_t files;
    unsigned char intoSingle;
    const char* label;
  } cases[] = {{1, 0, "Output file name:"}, {3, 0, "Output folder:"}, {3, 1, "Output file name:"}};
  for (const Case& c : cases) {
    // The byte is written before Open, so each dialog meets the case's setting.
    SetByte(encreg::szBIntoSingle, c.intoSingle);
    std::vector<std::string> files = ThreeFiles();
    // Keeps the first c.files of b.txt, A.txt and c.doc.
    files.resize(c.files);
    auto dialog = Open(files);
    EXPECT_EQ(Child<QLabel>(dialog.get(), "outputLabel")->text().toStdString(), c.label) << c.files;
    EXPECT_EQ(Child<QLabel>(dialog.get(), "fileCount")->text().toInt(), int(c.files));
  }
}

// Each mode here is treated as unknown: RunEncrypt must return Rejected, and the scripted port's
// empty records show no dialog or message box was shown.
TEST_F(EncryptDialogTest, AnUnknownKeyModeClosesAtOnceAskingNothing) {
  const std::string source = m_dir.Write("plan.txt", "the plan");
  for (int mode : {2, -1, 7}) {
    EXPECT_EQ(qm::ui::RunEncrypt({source}, mode), QDialog::Rejected) << mode;
  }
  EXPECT_TRUE(m_ui.Dialogs().empty());
  EXPECT_TRUE(m_ui.Boxes().empty());
}

TEST_F(EncryptDialogTest, FirstOutputGuesses) {
  using qm::ui::FirstOutputGuess;
  // With no files, the fallback folder is the guess.
  EXPECT_EQ(FirstOutputGuess({}, "/home/u"), "/home/u");
  // One file loses only its last extension: "/d/report.txt" becomes "/d/report", while a name
  // whose only dot leads it, or a dot inside a folder name, stays as it is.
  EXPECT_EQ(FirstOutputGuess({"/d/report.txt"}, "/x"), "/d/report");
  EXPECT_EQ(FirstOutputGuess({"/d/.profile"}, "/x"), "/d/.profile");
  EXPECT_EQ(FirstOutputGuess({"/d/v1.2/notes"}, "/x"), "/d/v1.2/notes");
  // A folder given with a trailing slash yields the folder that holds it.
  EXPECT_EQ(FirstOutputGuess({"/d/photos/"}, "/x"), "/d");
  // The folder that holds a folder at the root is the root; one given
  // relative is held by the current folder.
  EXPECT_EQ(FirstOutputGuess({"/photos/"}, "/x"), "/");
  EXPECT_EQ(FirstOutputGuess({"photos/"}, "/x"), "/x");
  // Several files yield the first file's folder with a trailing slash.
  EXPECT_EQ(FirstOutputGuess({"/d/a.txt", "/e/b.txt"}, "/x"), "/d/");
  // The user folder takes the guess's last name for one file ("/safe" plus "report"), and is used
  // as the folder itself for several.
  EXPECT_EQ(qm::ui::UserFolderOutput("/safe", 1, "/d/report"), "/safe/report");
  EXPECT_EQ(qm::ui::UserFolderOutput("/safe/", 2, "/d/"), "/safe/");
}

TEST_F(EncryptDialogTest, OneFileGetsTheEncryptedExtension) {
  const std::string source = m_dir.Write("report.txt", "quarterly");
  auto dialog = Open({source});
  // The proposed output has no extension; Encrypt adds ".qmp", so "report" becomes report.qmp.
  EXPECT_EQ(Child<QComboBox>(dialog.get(), "output")->currentText().toStdString(), m_dir.File("report"));
  dialog->Encrypt();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Decrypted(m_dir.File("report.qmp"), source), "quarterly");
}

// Each bad output must raise one OK-and-information box, leave the result at 0 (neither accepted
// nor rejected, so still open) and keep the typed text in place.
TEST_F(EncryptDialogTest, BadOutputsAreRefusedAndLeaveTheDialogAsItWas) {
  struct Case {
    size_t files;
    std::string output;
    const char* message;
  } cases[] = {
      {3, m_dir.File("missing") + "/", "The path does not exists. Please, specify existing folder."},
      {1, m_dir.File("missing") + "/out", "The path does not exists. Please, specify existing folder."},
      {1, m_dir.Str() + "/", "You should specify the name of the output file."},
      {1, "", "You should specify the name of the output file."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> files = ThreeFiles();
    files.resize(c.files);
    auto dialog = Open(files);
    SetOutput(*dialog, c.output);
    const size_t before = m_ui.Boxes().size();
    dialog->Encrypt();
    ASSERT_EQ(m_ui.Boxes().size(), before + 1) << c.output;
    EXPECT_EQ(m_ui.Boxes().back().text, c.message) << c.output;
    EXPECT_EQ(m_ui.Boxes().back().flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(dialog->result(), 0) << "still open";
    EXPECT_EQ(Child<QComboBox>(dialog.get(), "output")->currentText().toStdString(), c.output);
  }
  // Nothing was made by any refused case: no missing folder created, and no ".qmp" file anywhere
  // in the test folder.
  EXPECT_FALSE(fs::exists(m_dir.File("missing")));
  for (const auto& entry : fs::directory_iterator(m_dir.Path()))
    EXPECT_NE(entry.path().extension(), ".qmp") << entry.path();
}

TEST_F(EncryptDialogTest, HeaderClicksFlipTheDirectionWhateverTheColumn) {
  // c.txt sits in a subfolder "z", so its path sorts last ascending and first descending.
  fs::create_directories(m_dir.Path() / "z");
  const std::vector<std::string> files = {m_dir.Write("b.txt", std::string(30, 'b')),
                                          m_dir.Write("A.txt", std::string(10, 'a')),
                                          m_dir.Write("z/c.txt", std::string(20, 'c'))};
  auto dialog = Open(files);
  auto* view = Child<QTreeView>(dialog.get(), "fileList");
  // Shown so the header has real geometry for the mouse clicks to land on.
  dialog->show();
  const EncryptListModel& model = *dialog->Model();
  QHeaderView* header = view->header();
  auto click = [&](int section) {
    // Aims at the middle of the section in viewport coordinates, so the click hits that section
    // and not a border that would resize it.
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  };
  using Names = std::vector<std::string>;
  // A.txt comes before b.txt only because the name order ignores case.
  EXPECT_EQ(Column(model, 0), (Names{"A.txt", "b.txt", "c.txt"})) << "by name, ascending, without case";
  struct Step {
    int section;
    Names names;
    Qt::SortOrder order;
  } steps[] = {
      {EncryptListModel::kSize, {"b.txt", "c.txt", "A.txt"}, Qt::DescendingOrder},
      {EncryptListModel::kSize, {"A.txt", "c.txt", "b.txt"}, Qt::AscendingOrder},
      {EncryptListModel::kPath, {"c.txt", "b.txt", "A.txt"}, Qt::DescendingOrder},
      {EncryptListModel::kName, {"A.txt", "b.txt", "c.txt"}, Qt::AscendingOrder},
      {EncryptListModel::kName, {"c.txt", "b.txt", "A.txt"}, Qt::DescendingOrder},
  };
  for (const Step& step : steps) {
    click(step.section);
    EXPECT_EQ(Column(model, 0), step.names) << step.section;
    EXPECT_EQ(header->sortIndicatorSection(), step.section);
    EXPECT_EQ(header->sortIndicatorOrder(), step.order) << step.section;
  }
}

// A file given relative to the current folder is listed with its whole
// path; the columns keep their widths; a rebuild tells each of its steps.
TEST_F(EncryptDialogTest, TheListShowsWholePathsAndEveryStepOfARebuild) {
  const std::string file = m_dir.Write("f.txt", "x");
  // The program's own folder stays as it was started for its whole run.
  struct InFolder {
    // Restored in the destructor, so the current folder comes back even when an assertion ends the
    // test early.
    fs::path before = fs::current_path();
    explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before); }
  } inFolder(fs::path(file).parent_path());
  // Given by a relative name; the list must show the absolute path that the current folder gives
  // it.
  auto dialog = Open({"f.txt"});
  // Lets any queued events run before the list is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(Column(*dialog->Model(), EncryptListModel::kPath), std::vector<std::string>{file});
  auto* header = Child<QTreeView>(dialog.get(), "fileList")->header();
  // Widths in pixels that the dialog is expected to set for these columns.
  EXPECT_EQ(header->sectionSize(EncryptListModel::kName), 160);
  EXPECT_EQ(header->sectionSize(EncryptListModel::kSize), 73);

  // Each status text shown while the list is made again, in order.
  struct Shown : QObject {
    QLabel* label;
    std::vector<std::string> texts;
    explicit Shown(QLabel* l) : label(l) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        const std::string text = label->text().toStdString();
        if (texts.empty() || texts.back() != text) texts.push_back(text);
      }
      // False lets the paint go on to the label, so the filter only watches.
      return false;
    }
  } shown(Child<QLabel>(dialog.get(), "status"));
  // Shown and flushed before the filter goes in, so the opening paints are not recorded.
  dialog->show();
  QCoreApplication::processEvents();
  shown.label->installEventFilter(&shown);
  // Clearing the list rebuilds it; the expected order is "Building list...", then "Sorting...",
  // then an empty status.
  Child<QToolButton>(dialog.get(), "clearList")->click();
  shown.label->removeEventFilter(&shown);
  EXPECT_EQ(shown.texts, (std::vector<std::string>{"Building list...", "Sorting...", ""}));
}

TEST_F(EncryptDialogTest, SizesShowSpaceSeparatedGroups) {
  struct Case {
    uint64_t value;
    const char* text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1 000"}, {1234567, "1 234 567"}, {5000000000ull, "5 000 000 000"}};
  // Groups of three from the right joined by spaces: 1234567 becomes "1 234 567", while 999 stays
  // ungrouped.
  for (const Case& c : cases) EXPECT_EQ(qm::ui::SpacedNumber(c.value), c.text) << c.value;

  const std::string big = m_dir.File("big.bin");
  // Makes an empty file, then sets its length to 1234567 bytes without writing any data.
  std::ofstream(big).close();
  fs::resize_file(big, 1234567);
  auto dialog = Open({big});
  EXPECT_EQ(Column(*dialog->Model(), EncryptListModel::kSize), std::vector<std::string>{"1 234 567"});
  // The total uses commas, not the list's spaces.
  EXPECT_EQ(Child<QLabel>(dialog.get(), "totalSize")->text().toStdString(), "1,234,567");
}

TEST_F(EncryptDialogTest, RemoveAndFiltersWorkOnTheList) {
  // One stored filter named "txt" gives the filter combo its single entry.
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString("Filter 1", "txt", nullptr);
  auto dialog = Open(ThreeFiles());
  auto* filter = Child<QComboBox>(dialog.get(), "filter");
  ASSERT_EQ(filter->count(), 1);
  Child<QToolButton>(dialog.get(), "excludeFilter")->click();
  // Excluding "txt" drops A.txt and b.txt, leaving c.doc.
  EXPECT_EQ(Column(*dialog->Model(), 0), std::vector<std::string>{"c.doc"});
  // Adding the folder lists its three files again; the exclusion done earlier does not apply to
  // them, and the c.doc already listed stays, so c.doc appears twice.
  dialog->AddPaths({m_dir.Str()});
  EXPECT_EQ(Column(*dialog->Model(), 0), (std::vector<std::string>{"A.txt", "b.txt", "c.doc", "c.doc"}));
  Child<QToolButton>(dialog.get(), "includeFilter")->click();
  // Including "txt" keeps only A.txt and b.txt, dropping both c.doc rows.
  EXPECT_EQ(Column(*dialog->Model(), 0), (std::vector<std::string>{"A.txt", "b.txt"}));
  auto* view = Child<QTreeView>(dialog.get(), "fileList");
  // Row 1 is b.txt in the name order, so removing it leaves A.txt alone, and one file brings back
  // the file-name label.
  view->selectionModel()->select(dialog->Model()->index(1, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Child<QToolButton>(dialog.get(), "removeFiles")->click();
  EXPECT_EQ(Column(*dialog->Model(), 0), std::vector<std::string>{"A.txt"});
  EXPECT_EQ(Child<QLabel>(dialog.get(), "outputLabel")->text(), "Output file name:");
  Child<QToolButton>(dialog.get(), "clearList")->click();
  EXPECT_EQ(dialog->Model()->rowCount(), 0);
  // An empty list shows a total of "0".
  EXPECT_EQ(Child<QLabel>(dialog.get(), "totalSize")->text(), "0");
}

TEST_F(EncryptDialogTest, EncryptsAListIntoAFolderAndSavesTheFolderFirstInTheHistory) {
  const std::vector<std::string> files = ThreeFiles();
  const std::string out = m_dir.File("out");
  fs::create_directories(out);
  // One older history entry, which the run must push down to second place.
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString("Archive path1", "/older/", nullptr);
  auto dialog = Open(files);
  SetOutput(*dialog, out);
  dialog->Encrypt();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  for (const std::string& file : files) {
    const std::string original = qmtest::ReadFile(file);
    // Each output is the source's file name plus ".qmp" inside the chosen folder.
    const std::string encrypted = out + "/" + fs::path(file).filename().string() + ".qmp";
    EXPECT_EQ(Decrypted(encrypted, out + "/" + fs::path(file).filename().string()), original) << file;
  }
  // The first entry expected is the test folder's path with a trailing slash, ahead of "/older/".
  EXPECT_EQ(qm::ui::LoadOutputHistory(), (std::vector<std::string>{m_dir.Str() + "/", "/older/"}));
}

TEST_F(EncryptDialogTest, IntoOneArchiveTheEntriesKeepTheirFolders) {
  SetByte(encreg::szBIntoSingle, 1);
  m_dir.Write("tree/top.txt", "top");
  m_dir.Write("tree/sub/deep.txt", "deep");
  m_dir.Write("tree/sub/skip.log", "log");
  // The filter is stored in capitals while the file ends in ".log", so the exclusion must match
  // the extension without regard to case.
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString("Filter 1", "LOG", nullptr);
  auto dialog = Open({m_dir.File("tree")});
  Child<QToolButton>(dialog.get(), "excludeFilter")->click();
  // "bundle" gets ".qma" as a single archive, which is what ListArchive opens below.
  SetOutput(*dialog, m_dir.File("bundle"));
  dialog->Encrypt();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  qm::ops::ArchiveRequest request;
  request.archive = m_dir.File("bundle.qma");
  qmtest::UsePassphrase(request.key);
  std::vector<qm::ops::ArchiveEntryFacts> entries;
  ASSERT_TRUE(qm::ops::ListArchive(request, entries).Ok());
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  // Names are relative to the folder given, with backslash separators, and skip.log is absent.
  EXPECT_EQ(names, (std::vector<std::string>{"tree\\sub\\deep.txt", "tree\\top.txt"}));
}

// A dialog made without a key asks at Start; each cancel leaves it keyless, and every Encrypt
// without a key asks again before doing anything.
TEST_F(EncryptDialogTest, WithoutAKeyEncryptAsksAgainAndEncryptsNothingUntilOneIsGiven) {
  const std::string source = m_dir.Write("plan.txt", "the plan");
  CDlgEncrypt dialog(nullptr, {source}, CDlgEncrypt::kPassphrase);
  std::vector<std::string> asked;
  AnswerPassphrase(std::nullopt, &asked);
  dialog.Start();  // the opening question, cancelled
  EXPECT_FALSE(dialog.HasKey());
  AnswerPassphrase(std::nullopt, &asked);
  dialog.Encrypt();  // asked again, cancelled again
  // Result 0 means the dialog is still open after the cancelled question.
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_FALSE(fs::exists(m_dir.File("plan.qmp")));
  AnswerPassphrase(std::string(qmtest::kUiPassphrase), &asked);
  dialog.Encrypt();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Three questions in all: at Start, at the first Encrypt and at the second.
  EXPECT_EQ(asked, std::vector<std::string>(3, "CDlgNewPassphrase")) << "a new passphrase is typed twice";
  EXPECT_EQ(Decrypted(m_dir.File("plan.qmp"), source), "the plan");
}

TEST_F(EncryptDialogTest, ThePassphraseQuestionOpenedAgainShowsThePassphraseAndCancelKeepsIt) {
  const std::string source = m_dir.Write("plan.txt", "the plan");
  CDlgEncrypt dialog(nullptr, {source}, CDlgEncrypt::kPassphrase);
  AnswerPassphrase(std::string(qmtest::kUiPassphrase));
  dialog.Start();
  ASSERT_TRUE(dialog.HasKey());
  auto* keyButton = Child<QToolButton>(&dialog, "keyButton");
  // The cancelled round runs first, so the confirmed round proves the passphrase shown survived a
  // cancel that had changed both fields.
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirmed" : "changed, then cancelled");
    std::string first, verify;
    qmtest::WhenModalShows([&](QWidget* modal) {
      first = modal->findChild<QLineEdit*>(QStringLiteral("passphrase"))->text().toStdString();
      verify = modal->findChild<QLineEdit*>(QStringLiteral("verify"))->text().toStdString();
      if (confirm) return Press(modal, "okButton");
      for (const char* name : {"passphrase", "verify"})
        modal->findChild<QLineEdit*>(QLatin1String(name))->setText(QStringLiteral("another one"));
      Press(modal, "cancelButton");
    });
    keyButton->click();
    EXPECT_EQ(first, qmtest::kUiPassphrase);
    EXPECT_EQ(verify, qmtest::kUiPassphrase);
  }
  // Decrypting with the test passphrase proves the run used the original one, not "another one".
  dialog.Encrypt();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Decrypted(m_dir.File("plan.qmp"), source), "the plan");
}

// Generate, Save..., OK; then the key button again and OK: the run must use
// the saved key, not the empty fields of a new key object.
TEST_F(EncryptDialogTest, TheKeyDialogOpenedAgainShowsTheSavedKeyAndTheRunUsesIt) {
  const std::string source = m_dir.Write("plan.txt", "keyed plan");
  qmtest::TempDir keys;
  const std::string keyFile = keys.File("plan.qmk");
  CDlgEncrypt dialog(nullptr, {source}, CDlgEncrypt::kKeyMaterial);
  // Answers the Save... file dialog with the key file's path.
  m_ui.QueuePath(keyFile);
  qmtest::WhenModalShows([](QWidget* modal) {
    Press(modal, "generateButton");
    Press(modal, "saveButton");
    Press(modal, "okButton");
  });
  dialog.Start();
  const std::string saved = qmtest::ReadFile(keyFile);
  // 64 bytes: a 16-byte key ID, the 32-byte key and the 16-byte IV, in that order, which the
  // slices below rely on.
  ASSERT_EQ(saved.size(), 16u + 32u + 16u) << "AES: key ID, 32 key bytes, 16 IV bytes";

  std::vector<uint8_t> shownKey, shownIv;
  qmtest::WhenModalShows([&](QWidget* modal) {
    shownKey = FieldBytes(modal, "keyField");
    shownIv = FieldBytes(modal, "ivField");
    Press(modal, "okButton");
  });
  Child<QToolButton>(&dialog, "keyButton")->click();
  // Bytes 16 to 47 of the saved file are the key and bytes 48 to 63 the IV.
  EXPECT_EQ(shownKey, std::vector<uint8_t>(saved.begin() + 16, saved.begin() + 48));
  EXPECT_EQ(shownIv, std::vector<uint8_t>(saved.begin() + 48, saved.end()));
  EXPECT_TRUE(m_ui.Boxes().empty()) << "the saved key has nothing left to save";

  dialog.Encrypt();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  const std::string encrypted = m_dir.File("plan.qmp");
  // FindKeyFile must pick this file out of the key folder from the ID the encrypted file carries.
  EXPECT_EQ(qm::crypto::FindKeyFile(keys.Str(), encrypted), keyFile) << "the output carries the saved key's ID";
  fs::remove(source);
  qm::ops::DecryptRequest request;
  request.paths = {encrypted};
  // Decrypts by key file, so success shows the output matches the saved key.
  request.askKey = [&](bool, const std::string&, qm::ops::KeyMaterial& key) {
    key.kind = qm::crypto::KeyKind::KeyFile;
    key.bytes.Assign(keyFile);
    return true;
  };
  const qm::ops::Outcome outcome = qm::ops::DecryptFiles(request);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  EXPECT_EQ(qmtest::ReadFile(source), "keyed plan");
}

TEST_F(EncryptDialogTest, AKeyGivenToTheDialogIsTheOneItsKeyDialogShowsAndKeeps) {
  std::vector<uint8_t> block(16 + 32 + 16);
  // Every byte differs, so any slice taken at a wrong offset would not compare equal.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(0x40 + i);
  CDlgEncrypt dialog(nullptr, {m_dir.Write("plan.txt", "keyed plan")}, CDlgEncrypt::kKeyMaterial);
  dialog.Key().kind = qm::crypto::KeyKind::KeyBlock;
  dialog.Key().bytes.Assign(block.data(), block.size());
  dialog.KeyGiven();  // as the session key is given
  dialog.Start();
  std::vector<uint8_t> shownKey, shownIv;
  qmtest::WhenModalShows([&](QWidget* modal) {
    shownKey = FieldBytes(modal, "keyField");
    shownIv = FieldBytes(modal, "ivField");
    Press(modal, "okButton");
  });
  Child<QToolButton>(&dialog, "keyButton")->click();
  EXPECT_EQ(shownKey, std::vector<uint8_t>(block.begin() + 16, block.begin() + 48));
  EXPECT_EQ(shownIv, std::vector<uint8_t>(block.begin() + 48, block.end()));
  // The whole 64-byte block, ID included, must be left as it was given after OK.
  EXPECT_EQ(std::vector<uint8_t>(dialog.Key().bytes.data(), dialog.Key().bytes.data() + dialog.Key().bytes.size()),
            block) << "OK keeps the given key and its ID";
}

TEST_F(EncryptDialogTest, TheKeyDialogTakesNoZeroKeyAndItsCancelKeepsTheKeyHeld) {
  const std::string source = m_dir.Write("plan.txt", "keyed plan");
  CDlgEncrypt dialog(nullptr, {source}, CDlgEncrypt::kKeyMaterial);
  std::vector<uint8_t> first;
  bool refusedStaysOpen = false;
  qmtest::WhenModalShows([&](QWidget* modal) {
    // OK on empty fields must be refused with "Enter encryption key." and leave the key dialog
    // open.
    Press(modal, "okButton");  // nothing generated, read or typed
    refusedStaysOpen = modal->isVisible();
    Press(modal, "generateButton");
    first = FieldBytes(modal, "keyField");
    // Queued before OK, since OK on a newly generated key asks whether to save it.
    m_ui.QueueAnswer(IDNO);  // "Do you want to save encryption key?"
    Press(modal, "okButton");
  });
  dialog.Start();
  // Two boxes: the refusal and the save question.
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Enter encryption key.");
  EXPECT_EQ(m_ui.Boxes()[0].flags & MB_ICONMASK, MB_ICONINFORMATION);
  EXPECT_TRUE(refusedStaysOpen);
  ASSERT_TRUE(dialog.HasKey());
  const std::vector<uint8_t> held(dialog.Key().bytes.data(), dialog.Key().bytes.data() + dialog.Key().bytes.size());
  ASSERT_EQ(held.size(), 16u + 32u + 16u);
  // The held key is bytes 16 to 47 of the block, the same bytes the field showed before OK.
  EXPECT_EQ(std::vector<uint8_t>(held.begin() + 16, held.begin() + 48), first);

  // A new key generated and then cancelled leaves the first one, in the run's
  // key and in what the next question shows.
  auto* keyButton = Child<QToolButton>(&dialog, "keyButton");
  // Two rounds, so a cancelled generation must not show up in the next opening either.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> shown;
    qmtest::WhenModalShows([&](QWidget* modal) {
      shown = FieldBytes(modal, "keyField");
      Press(modal, "generateButton");
      Press(modal, "cancelButton");
    });
    keyButton->click();
    EXPECT_EQ(shown, first);
    EXPECT_EQ(std::vector<uint8_t>(dialog.Key().bytes.data(), dialog.Key().bytes.data() + dialog.Key().bytes.size()),
              held);
  }
  // Still two boxes: Cancel raised no save question in either round.
  EXPECT_EQ(m_ui.Boxes().size(), 2u) << "Cancel asks nothing";
}

TEST_F(EncryptDialogTest, KeyModeAsksForAKeyAtOpeningAndEncryptsWithIt) {
  const std::string source = m_dir.Write("plan.txt", "keyed plan");
  CDlgEncrypt dialog(nullptr, {source}, CDlgEncrypt::kKeyMaterial);
  // Start opens the key dialog at once in key mode; Generate then OK gives the dialog a key block.
  qmtest::WhenModalShows([](QWidget* modal) {
    modal->findChild<QPushButton*>("generateButton")->click();
    modal->findChild<QPushButton*>("okButton")->click();
  });
  dialog.Start();
  ASSERT_TRUE(dialog.HasKey());
  ASSERT_EQ(dialog.Key().kind, qm::crypto::KeyKind::KeyBlock);
  dialog.Encrypt();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  fs::remove(source);
  qm::ops::DecryptRequest request;
  request.paths = {m_dir.File("plan.qmp")};
  bool keyBased = false;
  // asksKey true shows the file asks for a key rather than a passphrase; the dialog's own key is
  // copied in to decrypt.
  request.askKey = [&](bool asksKey, const std::string&, qm::ops::KeyMaterial& key) {
    keyBased = asksKey;
    key.kind = dialog.Key().kind;
    key.bytes.CopyFrom(dialog.Key().bytes);
    return true;
  };
  ASSERT_TRUE(qm::ops::DecryptFiles(request).Ok());
  EXPECT_TRUE(keyBased);
  EXPECT_EQ(qmtest::ReadFile(source), "keyed plan");
}

TEST_F(EncryptDialogTest, BreakingTheRunLeavesNoOutput) {
  // 6 << 20 is 6291456 bytes, large enough for the progress bar to move several times during the
  // run.
  const std::string source = m_dir.Write("large.bin", std::string(6 << 20, 'x'));
  auto dialog = Open({source});
  SetOutput(*dialog, m_dir.File("large"));
  auto* bar = Child<QProgressBar>(dialog.get(), "progress");
  bool asked = false;
  // The first progress above zero presses Close once; the queued No answers the first "Break
  // operation?", so the run goes on.
  QObject::connect(bar, &QProgressBar::valueChanged, dialog.get(), [&](int value) {
    if (value > 0 && !asked) {
      asked = true;
      Child<QToolButton>(dialog.get(), "closeButton")->click();
    }
  });
  // Answers are taken in the order queued: No for the first question, Yes for the second.
  m_ui.QueueAnswer(IDNO);   // the first question: go on
  m_ui.QueueAnswer(IDYES);  // asked again below
  QObject::connect(bar, &QProgressBar::valueChanged, dialog.get(), [&](int value) {
    // Once one box has been shown, a later value above 500 presses Close again; Yes then breaks
    // the run, and the box count is no longer one, so the handler stops pressing.
    if (value > 500 && m_ui.Boxes().size() == 1) Child<QToolButton>(dialog.get(), "closeButton")->click();
  });
  dialog->Encrypt();
  // Boxes 0 and 1 are the two questions and box 2 is the report that the run was cancelled.
  ASSERT_GE(m_ui.Boxes().size(), 3u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Break operation?");
  EXPECT_EQ(m_ui.Boxes()[0].caption, "Cancel");
  EXPECT_EQ(m_ui.Boxes()[0].flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(m_ui.Boxes()[2].text, "Operation canceled.");
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  // A broken run leaves no partial output behind.
  EXPECT_FALSE(fs::exists(m_dir.File("large.qmp")));
  EXPECT_TRUE(qm::ui::LoadOutputHistory().empty()) << "a broken run saves no history";
}

}  // namespace
