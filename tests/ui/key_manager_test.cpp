// The key manager driven as a user drives it: buttons clicked, the filter
// typed into, and every question answered through the scripted port. The
// rings are a fixture of three keys: Ann's pair (a real one, made once per
// run) and the public keys of Bo and Cy, whose key bytes are not real keys
// but list, export and delete like any.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "operations/archive_ops.h"
#include "operations/key_listing.h"
#include "operations/pk_archive_ops.h"
#include "platform/file.h"
#include "platform/guid.h"
#include "platform/paths.h"
#include "pubkey/armor.h"
#include "pubkey/key_ring.h"
#include "ui/key_manager.h"
#include "ui/options_page.h"
#include "ui_fixture.h"

namespace {

using qm::pubkey::KeyRing;
using qm::ui::KeyListModel;
using qm::ui::KeyManagerWindow;

// The passphrase the generated pair is made with; the encrypt test answers the archive's password
// prompt with this same text, so the two must stay equal.
constexpr char kAnnPassword[] = "ann's password";

// A public record whose key bytes are `seed` repeated, made on 2024-02-29 at
// `hour`:00 UTC.
void FakeRecord(CPublicKey& record, const char* name, const char* email, uint8_t seed, int hour) {
  record.SetKeyID(qm::platform::NewGuid());
  record.SetUserName(name);
  record.SetEmail(email);
  // Zero-initialised, so minutes and seconds are zero and the listed time ends in ":00"; hour 9
  // shows as "09:00" in the Created column.
  SYSTEMTIME when{};
  when.wYear = 2024;
  when.wMonth = 2;
  when.wDay = 29;
  when.wHour = uint16_t(hour);
  record.SetCreationTime(when);
  // A declared size only; the key bytes below are always 294 copies of `seed`, whatever is
  // declared here.
  record.SetKeySize(2048);
  const std::vector<uint8_t> bytes(294, seed);
  record.SetKey(bytes.data(), uint32_t(bytes.size()));
}

// Each test works on its own copies of the template rings in m_dir, so a test that adds, deletes
// or damages keys leaves the template unchanged for the tests after it.
class KeyManager : public qmtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Must come first: MakeTemplate points the settings at the template folder while it writes,
    // and SetRings below points them back at this test's copies.
    MakeTemplate();
    std::filesystem::copy_file(Template() + "/pubkeys.qpk", m_dir.File("pubkeys.qpk"));
    std::filesystem::copy_file(Template() + "/privkeys.qsk", m_dir.File("privkeys.qsk"));
    SetRings(m_dir.File("pubkeys.qpk"), m_dir.File("privkeys.qsk"));
    m_window = std::make_unique<KeyManagerWindow>();
    // Reload reads the rings named in the settings, so it has to follow SetRings.
    m_window->Reload();
  }

  // Kept for the run and removed at its end.
  static std::string Template() {
    // A function-local static, made on the first call and destroyed at exit, so every test copies
    // from the same folder.
    static const qmtest::TempDir folder;
    return folder.Str();
  }

  static void SetRings(const std::string& publicPath, const std::string& privatePath) {
    // Writes both ring paths into the settings that ReadKeyRing, DeleteKey, the import and the
    // window all read to find the rings.
    CQMRegistry settings;
    settings.WriteString(encreg::szFilePK, publicPath.c_str(), nullptr);
    settings.WriteString(encreg::szFileSK, privatePath.c_str(), nullptr);
  }

  // Ann's pair is generated once per run: the search for its primes is the
  // slow part of every test here.
  void MakeTemplate() {
    // Static, so only the first test pays for generation; if the ASSERT below fails, `made` stays
    // false and the next test tries again.
    static bool made = false;
    if (made) return;
    // GenerateKeyPair writes to whichever rings the settings name, so they point at the template
    // before it runs.
    SetRings(Template() + "/pubkeys.qpk", Template() + "/privkeys.qsk");
    qm::ops::KeyPairRequest request;
    request.name = "Ann Example";
    request.email = "ann@example.org";
    request.passphrase.Assign(kAnnPassword);
    ASSERT_TRUE(qm::ops::GenerateKeyPair(request).Ok());
    CPublicKey bo, cy;
    FakeRecord(bo, "Bo Sample", "bo@example.org", 0xB0, 9);
    FakeRecord(cy, "Cy Third", "cy@example.net", 0xC7, 17);
    // Appended after the generated pair, so the public ring runs: generated pair, seed 0xB0, seed
    // 0xC7; tests index rows 0, 1 and 2 by this order.
    for (const CPublicKey* record : {&bo, &cy})
      qm::pubkey::AppendKeyRecord(*record, Template() + "/pubkeys.qpk", qm::platform::Disposition::OpenExisting,
                                  KeyRing::Public);
    bo.SetHeap(nullptr);
    cy.SetHeap(nullptr);
    made = true;
  }

  QTableView* View() { return m_window->View(); }
  // The text of `column` in each row the list shows, top to bottom.
  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    // Read through the view's model, so rows come in the order shown after sorting and filtering,
    // not in ring order.
    QAbstractItemModel* model = View()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      texts.push_back(model->index(row, column).data().toString().toStdString());
    return texts;
  }
  // Selects the row whose name is `name`.
  void Select(const std::string& name) {
    // Matches the shown name exactly; with duplicates the first row wins. A failed ASSERT only
    // returns from this helper, leaving the previous selection in place.
    const std::vector<std::string> names = Column(KeyListModel::Name);
    const auto found = std::find(names.begin(), names.end(), name);
    ASSERT_NE(found, names.end()) << name;
    View()->selectRow(int(found - names.begin()));
  }
  void Click(const char* name) {
    // Buttons are found by object name; a missing or disabled one fails here, because clicking a
    // disabled button would silently do nothing.
    auto* button = m_window->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // The names in a ring, in its order.
  static std::vector<std::string> RingNames(KeyRing ring) {
    qm::ops::KeyRecords records;
    // EXPECT rather than ASSERT, since this helper returns a value; a failed read is recorded and
    // whatever names were gathered are still returned.
    EXPECT_TRUE(qm::ops::ReadKeyRing(ring, records).Ok());
    std::vector<std::string> names;
    for (const CAsymmKey* key : records.records) names.push_back(key->GetUserName());
    return names;
  }
  // An armored key of someone the rings do not know, and its fingerprint.
  std::string DeeArmored(std::string* fingerprint = nullptr) {
    // A fourth record that is never appended here, so the rings hold three keys until an import
    // adds it.
    CPublicKey dee;
    FakeRecord(dee, "Dee Import", "dee@example.com", 0xDE, 12);
    const std::string armored = qm::pubkey::ArmorPublicKey(dee);
    // Taken from the same record the armor came from, so it is the fingerprint the import prompt
    // should show.
    if (fingerprint) *fingerprint = qm::ops::KeyFingerprint(dee);
    dee.SetHeap(nullptr);
    return armored;
  }

  std::unique_ptr<KeyManagerWindow> m_window;
};

using Names = std::vector<std::string>;

TEST_F(KeyManager, ListsEveryKeyOfTheRingsAndSortsByAnyColumn) {
  // At first the rows come in ring order, which here is also alphabetical.
  EXPECT_EQ(Column(KeyListModel::Name), (Names{"Ann Example", "Bo Sample", "Cy Third"}));
  EXPECT_EQ(Column(KeyListModel::Email), (Names{"ann@example.org", "bo@example.org", "cy@example.net"}));
  EXPECT_EQ(Column(KeyListModel::Private), (Names{"Yes", "No", "No"}));
  // Row 1 is the 0xB0 record, made at hour 9.
  EXPECT_EQ(Column(KeyListModel::Created)[1], "2024-02-29 09:00");
  // The key ID and fingerprint as `qm keyring list` prints them.
  qm::ops::KeyRecords ring;
  ASSERT_TRUE(qm::ops::ReadKeyRing(KeyRing::Public, ring).Ok());
  const CAsymmKey& bo = *ring.records[1];
  EXPECT_EQ(Column(KeyListModel::KeyId)[1], qm::platform::GuidToString(bo.GetKeyIDGuid()));
  const std::string fingerprint = Column(KeyListModel::Fingerprint)[1];
  // Sixteen groups of four characters with a single separator between each pair: 16 × 4 + 15 = 79
  // characters.
  EXPECT_EQ(fingerprint.size(), 16u * 4 + 15) << fingerprint;
  EXPECT_EQ(fingerprint, qm::ops::KeyFingerprint(bo));
  // The first row's differing fingerprint shows the column is computed per key.
  EXPECT_NE(Column(KeyListModel::Fingerprint)[0], fingerprint);

  // Ann's key was made today, after the other two.
  QHeaderView* header = View()->horizontalHeader();
  // A click 5 pixels into the Created section sorts by it; the first click sorts ascending and the
  // second reverses.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(KeyListModel::Created) + 5, 5));
  const Names ascending = Column(KeyListModel::Name);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(KeyListModel::Created) + 5, 5));
  const Names descending = Column(KeyListModel::Name);
  // Ascending by creation: hour 9, then hour 17, then the pair generated during the run, which is
  // later than both.
  EXPECT_EQ(ascending, (Names{"Bo Sample", "Cy Third", "Ann Example"}));
  EXPECT_EQ(descending, (Names{"Ann Example", "Cy Third", "Bo Sample"}));
}

TEST_F(KeyManager, TypingFiltersByAnyColumn) {
  auto* filter = m_window->findChild<QLineEdit*>(QStringLiteral("filter"));
  ASSERT_NE(filter, nullptr);
  // Read before any typing, while all three rows show.
  const std::string boFingerprint = Column(KeyListModel::Fingerprint)[1];
  // "BO" matching a mixed-case name shows matching ignores case; the 9-character fingerprint
  // prefix spans a separator; the empty case shows that clearing brings every row back.
  const struct {
    std::string typed;
    Names shown;
  } cases[] = {
      {"BO", {"Bo Sample"}},
      {"example.org", {"Ann Example", "Bo Sample"}},
      {boFingerprint.substr(0, 9), {"Bo Sample"}},
      {"nobody", {}},
      {"", {"Ann Example", "Bo Sample", "Cy Third"}},
  };
  for (const auto& c : cases) {
    // Cleared first, so each case's text replaces the last rather than adding to it.
    filter->clear();
    QTest::keyClicks(filter, QString::fromStdString(c.typed));
    EXPECT_EQ(Column(KeyListModel::Name), c.shown) << c.typed;
  }
  // The last case left the filter empty, so the field holds only "cy". One row shows, yet the
  // private count is still 1, so it counts every key, not just the shown rows.
  QTest::keyClicks(filter, QStringLiteral("cy"));
  EXPECT_EQ(m_window->findChild<QLabel*>(QStringLiteral("summary"))->text().toStdString(),
            "1 of 3 key(s) shown, 1 with a private key");
}

// Each key read is shown with its fingerprint before it is added, from a
// file, the clipboard and the mailbox alike; a no adds nothing.
TEST_F(KeyManager, ImportShowsTheFingerprintAndAddsOnlyOnYes) {
  std::string fingerprint;
  const std::string armored = DeeArmored(&fingerprint);
  // The armor follows ordinary text, so the file import must find the key inside surrounding
  // lines.
  const std::string file = m_dir.Write("dee.asc", "Hello,\nhere is my key:\n" + armored);
  QApplication::clipboard()->setText(QString::fromStdString(armored));
  // The mail import reads the mailbox named by MAIL; here the armored key is the body of the one
  // message.
  setenv("MAIL", m_dir.Write("mbox", "From dee@example.com Sat Dec 12 10:00:00 2026\nSubject: key\n\n" + armored).c_str(),
         1);
  for (const char* button : {"importFile", "importClipboard", "importMail"}) {
    // No runs first, so the yes pass starts from a ring the no pass left unchanged.
    for (const int answer : {IDNO, IDYES}) {
      SCOPED_TRACE(std::string(button) + (answer == IDYES ? ", yes" : ", no"));
      // A fresh scripted port per pass, so Boxes() holds only this click's boxes.
      qm::platform::ScriptedUi ui;
      qm::platform::ScopedUi scope(ui);
      // Only the file import asks for a path.
      if (button == std::string("importFile")) ui.QueuePath(file);
      ui.QueueAnswer(answer);
      Click(button);
      ASSERT_GE(ui.Boxes().size(), 1u);
      // In two halves, as it is read aloud.
      const std::string& shown = ui.Boxes()[0].text;
      // Groups start every 5 characters, so the first 39 characters are eight groups, index 39 is
      // a separator, and the rest starts at index 40 on the next line.
      EXPECT_NE(shown.find("Fingerprint: " + fingerprint.substr(0, 39) + "\n"), std::string::npos) << shown;
      EXPECT_NE(shown.find(fingerprint.substr(40) + "\n"), std::string::npos) << shown;
      EXPECT_NE(ui.Boxes()[0].text.find("Dee Import <dee@example.com>"), std::string::npos);
      const Names ring = RingNames(KeyRing::Public);
      // Comparing the count with 1 also catches the key being added twice.
      const bool added = std::count(ring.begin(), ring.end(), "Dee Import") == 1;
      EXPECT_EQ(added, answer == IDYES);
      EXPECT_EQ(Column(KeyListModel::Name).size(), added ? 4u : 3u);
      if (added) {
        // Nothing is skipped, because the previous yes pass deleted the key again.
        EXPECT_EQ(ui.Boxes().back().text, "Imported 1 key(s), skipped 0 already present");
        // Put back for the next source.
        qm::ops::KeyRecords records;
        ASSERT_TRUE(qm::ops::ReadKeyRing(KeyRing::Public, records).Ok());
        // Removes the last record, where the import put the new key, and reloads so the next
        // source starts from three rows.
        ASSERT_TRUE(qm::ops::DeleteKey(KeyRing::Public, *records.records.back()).Ok());
        m_window->Reload();
      }
    }
  }
  // MAIL is process-wide, so it is removed before the next test.
  unsetenv("MAIL");
}

TEST_F(KeyManager, ExportWritesTheArmoredKeyToAFileAndTheClipboard) {
  Select("Bo Sample");
  const std::string out = m_dir.File("bo.asc");
  // Answers the save dialog that the export opens.
  m_ui.QueuePath(out);
  Click("exportFile");
  ASSERT_EQ(m_ui.Dialogs().size(), 1u);
  EXPECT_TRUE(m_ui.Dialogs()[0].request.confirmOverwrite);
  const std::string written = qmtest::ReadFile(out);
  // rfind with position 0 is a starts-with test.
  EXPECT_EQ(written.rfind(qm::pubkey::kArmorBegin, 0), 0u) << written;
  qm::ops::KeyRecords back;
  ASSERT_TRUE(qm::ops::ReadKeyFile(out, back).Ok());
  ASSERT_EQ(back.records.size(), 1u);
  EXPECT_STREQ(back.records[0]->GetUserName(), "Bo Sample");
  // Reading the file back and comparing fingerprints with row 1 shows the same key was written.
  EXPECT_EQ(qm::ops::KeyFingerprint(*back.records[0]), Column(KeyListModel::Fingerprint)[1]);

  // Cleared so the comparison below cannot pass on earlier clipboard text.
  QApplication::clipboard()->clear();
  Click("exportClipboard");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), written);
  // Exporting to the clipboard succeeds without a message box.
  EXPECT_TRUE(m_ui.Boxes().empty());
}

// The key goes to the desktop's mail hand-off as the armored text; without
// one the library's text is shown.
TEST_F(KeyManager, SendHandsTheArmoredKeyToTheMailProgram) {
  const std::string bin = m_dir.Str() + "/bin";
  const std::string args = m_dir.File("mail args");
  m_dir.Write("bin/xdg-email", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + "'\n");
  // owner_all includes execute; without it the shell could not run the script.
  std::filesystem::permissions(bin + "/xdg-email", std::filesystem::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  Select("Bo Sample");
  for (const bool withMailProgram : {true, false}) {
    SCOPED_TRACE(withMailProgram ? "with a mail program" : "without one");
    qm::platform::ScriptedUi ui;
    qm::platform::ScopedUi scope(ui);
    // A PATH naming a folder that is never created leaves no mail program to find.
    setenv("PATH", withMailProgram ? bin.c_str() : m_dir.File("nothing").c_str(), 1);
    Click("sendKey");
    // Restored straight after the click, before any assertion can end the test early.
    setenv("PATH", oldPath.c_str(), 1);
    if (withMailProgram) {
      EXPECT_TRUE(ui.Boxes().empty());
      std::string exported;
      // The expected text is exported again from the selected key and must appear somewhere in the
      // recorded arguments.
      ASSERT_TRUE(qm::ops::ExportPublicKey(*m_window->Selected()->publicKey, "", exported).Ok());
      EXPECT_NE(qmtest::ReadFile(args).find(exported), std::string::npos);
    } else {
      ASSERT_EQ(ui.Boxes().size(), 1u);
      EXPECT_EQ(ui.Boxes()[0].text.rfind("Unable to load mail system support.", 0), 0u) << ui.Boxes()[0].text;
    }
  }
}

// A private key whose public half is gone is still listed, backed up and
// deleted; only what needs the public key is refused.
TEST_F(KeyManager, AKeyWithoutItsPublicHalfIsListedByItsPrivateOne) {
  qm::ops::KeyRecords ring;
  ASSERT_TRUE(qm::ops::ReadKeyRing(KeyRing::Public, ring).Ok());
  // Deletes record 0, the generated pair's public half, leaving only its private half.
  ASSERT_TRUE(qm::ops::DeleteKey(KeyRing::Public, *ring.records[0]).Ok());
  m_window->Reload();
  Select("Ann Example");
  EXPECT_EQ(Column(KeyListModel::Private)[0], "Yes");
  // Blank, because the fingerprint needs the public key.
  EXPECT_EQ(Column(KeyListModel::Fingerprint)[0], "");
  for (const char* name : {"exportFile", "exportClipboard", "sendKey", "encryptForKey"})
    EXPECT_FALSE(m_window->findChild<QPushButton*>(QLatin1String(name))->isEnabled()) << name;
  for (const char* name : {"backUpPrivate", "deleteKey"})
    EXPECT_TRUE(m_window->findChild<QPushButton*>(QLatin1String(name))->isEnabled()) << name;
}

// A public key is asked about once; a private one twice with a backup
// offered in between; every question that destroys has No as its default.
TEST_F(KeyManager, DeleteAsksOnceForAPublicKeyAndTwiceForAPrivateOne) {
  const std::string backup = m_dir.File("ann backup.qsk");
  // Answers are given in the order asked: delete, back up, then the notice that the backup was
  // written, then delete again. The last case answers yes, yes, OK, yes and leaves neither half of
  // the pair.
  const struct {
    const char* name;
    std::vector<int> answers;
    bool backUp;
    Names publicLeft, privateLeft;
    size_t boxes;
  } cases[] = {
      {"Bo Sample", {IDNO}, false, {"Ann Example", "Bo Sample", "Cy Third"}, {"Ann Example"}, 1},
      {"Bo Sample", {IDYES}, false, {"Ann Example", "Cy Third"}, {"Ann Example"}, 1},
      {"Ann Example", {IDNO}, false, {"Ann Example", "Cy Third"}, {"Ann Example"}, 1},
      {"Ann Example", {IDYES, IDCANCEL}, false, {"Ann Example", "Cy Third"}, {"Ann Example"}, 2},
      {"Ann Example", {IDYES, IDNO, IDNO}, false, {"Ann Example", "Cy Third"}, {"Ann Example"}, 3},
      // The backup is written and told before the last question.
      {"Ann Example", {IDYES, IDYES, IDOK, IDYES}, true, {"Cy Third"}, {}, 4},
  };
  // The rings are not restored between cases, so each case starts from what the one before left;
  // after case two, one record is already gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(c.answers.size()) + " answer(s)");
    qm::platform::ScriptedUi ui;
    qm::platform::ScopedUi scope(ui);
    // All answers are queued up front; Unused() returning 0 at the end shows each was taken, so no
    // question was skipped.
    for (const int answer : c.answers) ui.QueueAnswer(answer);
    if (c.backUp) ui.QueuePath(backup);
    Select(c.name);
    Click("deleteKey");
    ASSERT_EQ(ui.Boxes().size(), c.boxes);
    for (const auto& box : ui.Boxes()) {
      if (box.text.rfind("Delete", 0) == 0) {
        EXPECT_EQ(box.flags & MB_DEFBUTTON2, MB_DEFBUTTON2) << box.text;
      }
    }
    // Unless the backup offer was cancelled, the last question is whether to delete.
    if (c.answers.back() != IDCANCEL) {
      EXPECT_EQ(ui.Boxes().back().text.rfind("Delete", 0), 0u);
    }
    if (c.boxes >= 2) {
      EXPECT_NE(ui.Boxes()[1].text.find("Back up the private key"), std::string::npos);
    }
    EXPECT_EQ(RingNames(KeyRing::Public), c.publicLeft);
    EXPECT_EQ(RingNames(KeyRing::Private), c.privateLeft);
    EXPECT_EQ(qm::platform::PathExists(backup), c.backUp);
    EXPECT_EQ(ui.Unused(), 0u);
  }
}

TEST_F(KeyManager, APrivateKeyBackedUpAndDeletedIsRestored) {
  Select("Ann Example");
  const std::string backup = m_dir.File("ann.qsk");
  m_ui.QueuePath(backup);
  Click("backUpPrivate");
  ASSERT_TRUE(qm::platform::PathExists(backup));
  // The backup gets no group or other permission bits.
  EXPECT_EQ(qmtest::ModeOf(backup) & 077, 0u);

  qm::ops::KeyRecords ring;
  ASSERT_TRUE(qm::ops::ReadKeyRing(KeyRing::Private, ring).Ok());
  ASSERT_TRUE(qm::ops::DeleteKey(KeyRing::Private, *ring.records[0]).Ok());
  m_window->Reload();
  // The public half remains, so the row stays, now without a private part.
  EXPECT_EQ(Column(KeyListModel::Private), (Names{"No", "No", "No"}));

  m_ui.QueuePath(backup);
  Click("restorePrivate");
  EXPECT_EQ(Column(KeyListModel::Private), (Names{"Yes", "No", "No"}));
  EXPECT_EQ(m_ui.Boxes().back().text, "Imported 1 private key(s), skipped 0 already present");
}

TEST_F(KeyManager, EncryptForAKeyMakesAnArchiveItsPrivateKeyOpens) {
  const std::string first = m_dir.Write("in/letter.txt", "dear Ann");
  const std::string second = m_dir.Write("in/list.txt", "eggs, milk");
  const std::string archive = m_dir.File("for ann.qma");
  Select("Ann Example");
  m_ui.QueuePath(first);
  m_ui.QueuePath(second);
  // The empty path ends file picking; the next path is where the archive goes.
  m_ui.QueuePath(std::nullopt);  // no more files
  m_ui.QueuePath(archive);
  Click("encryptForKey");
  // On failure, the last box's text is printed to explain why.
  ASSERT_TRUE(qm::platform::PathExists(archive)) << (m_ui.Boxes().empty() ? "" : m_ui.Boxes().back().text);

  qm::ops::PKArchiveOpenRequest open;
  open.archive = archive;
  open.askPassword = [](const std::string&, qm::platform::Secret& password) {
    password.Assign(kAnnPassword);
    return true;
  };
  const qm::ops::PKArchiveOpenOutcome opened = qm::ops::OpenPKArchive(open);
  ASSERT_TRUE(opened.Ok()) << opened.Message();
  qm::ops::ArchiveRequest list;
  // Opening yields a copy and its key; listing that copy with the key gives the stored entries.
  list.archive = opened.copy->Path();
  opened.copy->CopyKeyTo(list.key);
  std::vector<qm::ops::ArchiveEntryFacts> entries;
  ASSERT_TRUE(qm::ops::ListArchive(list, entries).Ok());
  std::vector<std::string> names;
  // Only file names are compared, in the order they were added.
  for (const auto& entry : entries) names.push_back(qm::platform::FileNamePart(entry.name));
  EXPECT_EQ(names, (Names{"letter.txt", "list.txt"}));
}

TEST_F(KeyManager, NewKeyPairOpensTheWizard) {
  std::string shown;
  // Handles the next modal window: records its class and closes it, so the click returns.
  qmtest::WhenModalShows([&](QWidget* modal) {
    shown = modal->metaObject()->className();
    modal->close();
  });
  Click("newKeyPair");
  EXPECT_EQ(shown, "qm::ui::CKeywizSheet");
  // Closing the wizard without finishing adds no key.
  EXPECT_EQ(Column(KeyListModel::Name).size(), 3u);
}

// A damaged record is left out of the list and said under it.
TEST_F(KeyManager, ADamagedRecordIsToldUnderTheList) {
  // Appends 20 raw bytes to this test's copy of the public ring; the length is given because the
  // literal contains NUL bytes.
  std::ofstream(m_dir.File("pubkeys.qpk"), std::ios::binary | std::ios::app) << std::string("\x10\0\0\0not base64 der!!", 20);
  m_window->Reload();
  EXPECT_EQ(Column(KeyListModel::Name).size(), 3u);
  const std::string summary = m_window->findChild<QLabel*>(QStringLiteral("summary"))->text().toStdString();
  // The damaged record is counted as number 4, after the three fixture records.
  EXPECT_NE(summary.find("\nPublic keys: record 4 at byte offset "), std::string::npos) << summary;
}

TEST_F(KeyManager, PreferencesPathsPageOpensIt) {
  // The options sheet opens on the Paths tab, where the manageKeys button is.
  qm::ui::OptionsPage sheet("Preferences", nullptr, unsigned(qm::ui::TabOfPage(qm::ui::PreferencesPage::Paths)));
  auto* manage = sheet.findChild<QPushButton*>(QStringLiteral("manageKeys"));
  ASSERT_NE(manage, nullptr);
  std::string shown;
  qmtest::WhenModalShows([&](QWidget* modal) {
    shown = modal->objectName().toStdString();
    modal->close();
  });
  // The button opens the key manager modally; the handler reports its object name and closes it.
  QTest::mouseClick(manage, Qt::LeftButton);
  EXPECT_EQ(shown, "KeyManagerWindow");
}

}  // namespace
