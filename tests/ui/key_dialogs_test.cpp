/*
 * Drives the key and passphrase dialogs through their widgets, found by object name, and checks
 * what they show, which message boxes, file requests and help pages they raise through the
 * fixture's scripted UI, and what reaches the key object on OK or Cancel. KeyUnderTest binds a
 * CSymKey and a CAlgorithm to each other. Most tests build one, open a dialog on its key, click
 * named buttons and read the key back. FieldData and Bytes turn a hex field or a raw pointer into
 * vectors, so whole ID, key and IV ranges compare in one expectation. Answers and paths queued on
 * m_ui are set before the click that asks for them and are handed out in queue order.
 */
#include "ui/key_dialogs.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstring>
#include <filesystem>

#include "crypto/algorithm.h"
#include "crypto/sym_key.h"
#include "dialog_fixture.h"
#include "pubkey/asymm_key.h"
#include "ui/hex_key_edit.h"

namespace {

using qm::platform::ScriptedUi;
using qmtest::DialogTest;

// A key object bound to its own cipher, as a processing object holds one.
struct KeyUnderTest {
  // Configures the cipher before linking, then links key and cipher both ways, so a dialog given
  // only the key can read limits from the cipher and change its algorithm and mode on OK; the mode
  // is 2 unless a test passes another.
  explicit KeyUnderTest(unsigned algorithm, unsigned mode = 2) {
    cipher.Configure(algorithm, mode);
    key.SetAlgorithm(&cipher);
    cipher.SetKey(&key);
  }
  CAlgorithm cipher;
  CSymKey key;
};

// Sizes the buffer from the field's current length, so the vector holds exactly the bytes shown,
// e.g. 24 after one step down from 32 on AES.
std::vector<uint8_t> FieldData(CHexKeyEdit* field) {
  std::vector<uint8_t> bytes(size_t(field->Length()));
  field->GetData(bytes.data(), int(bytes.size()));
  return bytes;
}

// Copies size bytes from a raw getter such as GetKey or GetKeyIDStr, so a range compares against a
// vector slice in one expectation.
std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) { return std::vector<uint8_t>(data, data + size); }

// ASSERT_NE fails the test and returns from this helper when the name matches no button, so a
// renamed button is reported by name instead of crashing on null.
void Click(QWidget* dialog, const char* button) {
  auto* b = dialog->findChild<QPushButton*>(QLatin1String(button));
  ASSERT_NE(b, nullptr) << button;
  b->click();
}

// ---- the passphrase dialogs ----

TEST_F(DialogTest, TheStrengthBarFollowsTheFirstEditOnly) {
  // Expected scores from the static Strength function, which is checked before any dialog exists.
  struct Case { QString text; int strength; };
  QString distinct64;
  // Builds 64 distinct consecutive characters from 0x21 upward, so no character repeats; the table
  // expects 164 for it, above the bar's maximum of 100.
  for (int i = 0; i < 64; ++i) distinct64 += QChar(0x21 + i);
  // Repetition lowers the score: four equal letters give 5 and four distinct ones give 10, while
  // the empty text gives 0.
  const Case cases[] = {{QString(), 0}, {QStringLiteral("aaaa"), 5}, {QStringLiteral("abcd"), 10},
                        {QStringLiteral("aab"), 6}, {distinct64, 164}};
  for (const Case& c : cases)
    EXPECT_EQ(qm::ui::CDlgNewPassphrase::Strength(c.text), c.strength) << c.text.toStdString();

  KeyUnderTest k(qm::crypto::ALG_AES);
  qm::ui::CDlgNewPassphrase dialog(nullptr, k.key);
  auto* bar = Child<QProgressBar>(&dialog, "strength");
  auto* first = Child<QLineEdit>(&dialog, "passphrase");
  auto* verify = Child<QLineEdit>(&dialog, "verify");
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  // keyClicks types one character at a time, so the bar follows each edit the user makes.
  QTest::keyClicks(first, QStringLiteral("aaaa"));
  EXPECT_EQ(bar->value(), 5);
  // Typing in the verify edit leaves the bar at the first edit's score of 5.
  QTest::keyClicks(verify, QStringLiteral("bcdefgh"));
  EXPECT_EQ(bar->value(), 5) << "the verification does not move the bar";
  // setText also moves the bar, and the score of 164 shows as the maximum, 100.
  first->setText(distinct64);
  EXPECT_EQ(bar->value(), 100) << "above 100 shows a full bar";
}

// The estimate beside the bar says what qm prints about the same passphrase,
// from the first edit only, and nothing while it is empty.
TEST_F(DialogTest, TheEstimateWarnsAboutAPassphraseThatFallsWithinADay) {
  KeyUnderTest k(qm::crypto::ALG_AES);
  qm::ui::CDlgNewPassphrase dialog(nullptr, k.key);
  auto* estimate = Child<QLabel>(&dialog, "strengthEstimate");
  auto* first = Child<QLineEdit>(&dialog, "passphrase");
  auto* verify = Child<QLineEdit>(&dialog, "verify");
  // The label stays empty until the first edit holds text.
  EXPECT_EQ(estimate->text(), QString());
  QTest::keyClicks(first, QStringLiteral("a"));
  EXPECT_EQ(estimate->text(), QStringLiteral("This passphrase would fall to an offline guess in less than a second (at a "
                                             "billion guesses a second); a longer one of several unrelated words is "
                                             "far stronger."));
  // The verify edit gets a long phrase, yet the verdict still judges the single "a" in the first
  // edit.
  QTest::keyClicks(verify, QStringLiteral(" orbit velvet quarry lantern"));
  EXPECT_TRUE(estimate->text().startsWith(QStringLiteral("This passphrase would fall"))) << "the verification is not judged";
  // Appending the four words to "a" switches the label from the warning to the time estimate.
  QTest::keyClicks(first, QStringLiteral(" orbit velvet quarry lantern"));
  EXPECT_TRUE(estimate->text().startsWith(QStringLiteral("An offline guess at a billion guesses a second would take ")))
      << estimate->text().toStdString();
  // Clearing the first edit empties the label again.
  first->clear();
  EXPECT_EQ(estimate->text(), QString());
}

TEST_F(DialogTest, ANewPassphraseMustBeGivenAndVerified) {
  KeyUnderTest k(qm::crypto::ALG_AES);
  qm::ui::CDlgNewPassphrase dialog(nullptr, k.key);
  dialog.show();
  auto* first = Child<QLineEdit>(&dialog, "passphrase");
  auto* verify = Child<QLineEdit>(&dialog, "verify");

  // OK with both edits empty raises one informational box and leaves the dialog open.
  Click(&dialog, "okButton");
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Enter password.");
  EXPECT_EQ(m_ui.Boxes()[0].caption, "Quillmark");
  EXPECT_EQ(m_ui.Boxes()[0].flags & MB_ICONMASK, MB_ICONINFORMATION);

  // The two entries differ only in their last letter, which gives a warning box; the dialog stays
  // open and the key length stays 0.
  first->setText(QStringLiteral("correct horse"));
  verify->setText(QStringLiteral("correct horsf"));
  Click(&dialog, "okButton");
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  EXPECT_EQ(m_ui.Boxes()[1].text, "Wrong verify passphrase. Try again.");
  EXPECT_EQ(m_ui.Boxes()[1].flags & MB_ICONMASK, MB_ICONWARNING);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(k.key.GetKeyLen(), 0u) << "nothing reaches the key before OK";

  // OK sets the configured cipher first: Blowfish, Output Feedback here.
  CQMRegistry().SetMode(qm::crypto::ALG_BLOWFISH, qm::crypto::MODE_OFB);
  // With a matching verify, OK applies the configured algorithm and mode to the bound cipher and
  // then derives the key, which is 72 bytes for Blowfish.
  verify->setText(QStringLiteral("correct horse"));
  Click(&dialog, "okButton");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_STREQ(dialog.Passphrase().c_str(), "correct horse");
  EXPECT_STREQ(k.key.GetPassword(), "correct horse");
  EXPECT_EQ(k.cipher.Algorithm(), qm::crypto::ALG_BLOWFISH);
  EXPECT_EQ(k.cipher.Mode(), qm::crypto::MODE_OFB);
  EXPECT_EQ(k.key.GetKeyLen(), 72u);
  // Accepting moves the text out, so the edit is left empty.
  EXPECT_TRUE(first->text().isEmpty()) << "the typed text does not stay in the edit";
}

TEST_F(DialogTest, TheNewPassphraseEditsShowTheCurrentOneAndMaskAsObscureSays) {
  KeyUnderTest k(qm::crypto::ALG_AES);
  // Gives the key a current passphrase, which both edits show when the dialog opens.
  k.key.GenerateKeyFromPassword("earlier", 1);
  {
    qm::ui::CDlgNewPassphrase dialog(nullptr, k.key);
    for (const char* name : {"passphrase", "verify"}) {
      auto* edit = Child<QLineEdit>(&dialog, name);
      EXPECT_EQ(edit->text(), QStringLiteral("earlier"));
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      // Both edits accept at most 300 characters.
      EXPECT_EQ(edit->maxLength(), 300);
    }
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quillmark: Enter Passphrase"));
  }
  // szBObscure is read when a dialog is built, so only the dialog created after setting it to 0
  // shows plain text.
  SetSetting(encreg::szBObscure, 0);
  qm::ui::CDlgNewPassphrase plain(nullptr, k.key);
  EXPECT_EQ(Child<QLineEdit>(&plain, "verify")->echoMode(), QLineEdit::Normal);
}

TEST_F(DialogTest, ThePassphraseDialogMakesTheKeyFromWhatWasTyped) {
  KeyUnderTest k(qm::crypto::ALG_AES);
  qm::ui::CDlgPassphrase dialog(nullptr, k.key);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quillmark: Enter Passphrase"));
  auto* edit = Child<QLineEdit>(&dialog, "passphrase");
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  dialog.show();
  QTest::keyClicks(edit, QStringLiteral("open sesame"));
  Click(&dialog, "okButton");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_STREQ(dialog.Passphrase().c_str(), "open sesame");
  EXPECT_STREQ(k.key.GetPassword(), "open sesame");
  // The derived key length follows the bound cipher: 32 bytes for AES.
  EXPECT_EQ(k.key.GetKeyLen(), 32u);
  EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(DialogTest, ATakenSecretIsWipedFromTheEditsOwnBuffer) {
  QLineEdit edit;
  edit.setEchoMode(QLineEdit::Password);
  QTest::keyClicks(&edit, QStringLiteral("hunter2"));
  // Qt's implicit sharing makes held point at the edit's buffer, so zeroing that buffer shows up
  // here.
  const QString held = edit.text();  // shares the edit's buffer, as Qt hands text out
  qm::platform::Secret secret;
  // TakeSecret copies the text into the Secret, empties the edit and overwrites the shared buffer
  // with zeros.
  qm::ui::TakeSecret(&edit, secret);
  EXPECT_STREQ(secret.c_str(), "hunter2");
  EXPECT_TRUE(edit.text().isEmpty());
  // Seven zero characters, one for each letter of "hunter2", show the buffer was overwritten in
  // place.
  EXPECT_EQ(held, QString(7, QChar(0))) << "the edit's own copy was zeroed, not just dropped";
}

// ---- the raw-key dialog ----

TEST_F(DialogTest, TheKeySpinStepsByTheCipherStepAndRefusesToLeaveItsBounds) {
  // Each step is applied in order and followed by the length expected after it.
  struct Case {
    unsigned algorithm;
    std::vector<int> steps;     // +1 up, -1 down, in order
    std::vector<int> lengths;   // the key field's length after each
  };
  // AES starts at 32: +1 is refused at 32, -1 gives 24, then 16, a further -1 is refused at 16, +1
  // gives 24. MARS starts at 56: 52, 48, 52, 56, then +1 is refused.
  const Case cases[] = {
      // AES: 16-32 by 8. Up at the maximum is refused, down to the minimum and
      // no further.
      {qm::crypto::ALG_AES, {+1, -1, -1, -1, +1}, {32, 24, 16, 16, 24}},
      // MARS: 16-56 by 4.
      {qm::crypto::ALG_MARS, {-1, -1, +1, +1, +1}, {52, 48, 52, 56, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    KeyUnderTest k(c.algorithm);
    qm::ui::CDlgEncryptionKey dialog(nullptr, k.key);
    auto* spin = Child<QSpinBox>(&dialog, "keySize");
    CHexKeyEdit* field = dialog.KeyField();
    // The spin box and the field both start at the cipher's maximum key length.
    EXPECT_EQ(spin->value(), int(k.cipher.MaxKeyLength()));
    EXPECT_EQ(field->Length(), int(k.cipher.MaxKeyLength()));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      // Snapshot taken before the step, so a refused step can be checked against it.
      const std::vector<uint8_t> before = FieldData(field);
      spin->stepBy(c.steps[i]);
      EXPECT_EQ(field->Length(), c.lengths[i]) << "step " << i;
      EXPECT_EQ(spin->value(), c.lengths[i]) << "step " << i;
      // An unchanged length means the step was refused, and then the bytes must be unchanged as
      // well.
      if (field->Length() == int(before.size())) {
        EXPECT_EQ(FieldData(field), before) << "a refused step leaves the field as it was";
      }
    }
    // After any step the field shows no caret.
    EXPECT_EQ(field->CaretMode(), CHexKeyEdit::kNoCaret) << "a step takes the caret away";
  }
}

TEST_F(DialogTest, TheKeyDialogShowsTheCipherAndTheKeyItWasGiven) {
  KeyUnderTest k(qm::crypto::ALG_SERPENT, qm::crypto::MODE_CFB);
  // Image layout: 16-byte key ID, 32-byte key, 16-byte IV, filled with the byte values 0 to 63 so
  // each offset is recognisable.
  std::vector<uint8_t> block(16 + 32 + 16);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i);
  // Hands the ID, key and IV over with a key length of 20, which lies inside Serpent's range of 1
  // to 32.
  k.key.SetKeyInfo(block.data(), block.data() + 16, block.data() + 48, 20);
  qm::ui::CDlgEncryptionKey dialog(nullptr, k.key);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quillmark: Enter Encryption Key"));
  EXPECT_EQ(Child<QLabel>(&dialog, "algorithmLabel")->text(), QStringLiteral("Serpent"));
  EXPECT_EQ(Child<QLabel>(&dialog, "modeLabel")->text(), QStringLiteral("Cipher Feedback"));
  EXPECT_EQ(Child<QLabel>(&dialog, "minLength")->text(), QStringLiteral("1"));
  EXPECT_EQ(Child<QLabel>(&dialog, "maxLength")->text(), QStringLiteral("32"));
  // The spin box shows the given length and not the maximum, and the field holds just the first 20
  // key bytes.
  EXPECT_EQ(Child<QSpinBox>(&dialog, "keySize")->value(), 20);
  EXPECT_EQ(FieldData(dialog.KeyField()), Bytes(block.data() + 16, 20));
  EXPECT_EQ(FieldData(dialog.IvField()), Bytes(block.data() + 48, 16));
  // Save is the default button, so Enter saves rather than accepting.
  EXPECT_TRUE(Child<QPushButton>(&dialog, "saveButton")->isDefault());

  // OK with nothing changed hands back the same key, length and ID.
  dialog.show();
  // OK without generating asks nothing and hands back the same 20-byte key and the same ID.
  Click(&dialog, "okButton");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(m_ui.Boxes().empty()) << "nothing was generated, so nothing to save";
  EXPECT_EQ(k.key.GetKeyLen(), 20u);
  EXPECT_EQ(Bytes(k.key.GetKeyIDStr(), 16), Bytes(block.data(), 16));
  EXPECT_EQ(Bytes(k.key.GetKey(), 20), Bytes(block.data() + 16, 20));
}

TEST_F(DialogTest, AGeneratedKeyIsOfferedForSavingOnOkAndForgottenOnCancel) {
  KeyUnderTest k(qm::crypto::ALG_AES);
  {
    qm::ui::CDlgEncryptionKey dialog(nullptr, k.key);
    dialog.show();
    Click(&dialog, "generateButton");
    EXPECT_TRUE(dialog.Modified());
    // A generated key differs from the all-zero field the dialog opened with.
    EXPECT_NE(FieldData(dialog.KeyField()), std::vector<uint8_t>(32, 0));
    Click(&dialog, "cancelButton");
    EXPECT_TRUE(m_ui.Boxes().empty());
    // Cancel leaves the key length at 0 even though the dialog was modified.
    EXPECT_EQ(k.key.GetKeyLen(), 0u) << "Cancel leaves the key as it was";
  }
  qm::ui::CDlgEncryptionKey dialog(nullptr, k.key);
  dialog.show();
  Click(&dialog, "generateButton");
  const std::vector<uint8_t> generated = FieldData(dialog.KeyField());
  const std::vector<uint8_t> iv = FieldData(dialog.IvField());
  // The queued IDNO answers the save question that OK raises after a key was generated.
  m_ui.QueueAnswer(IDNO);
  Click(&dialog, "okButton");
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Do you want to save encryption key?");
  EXPECT_EQ(m_ui.Boxes()[0].flags & MB_YESNO, MB_YESNO);
  // Declining the save does not stop the dialog from closing with OK.
  EXPECT_EQ(dialog.result(), QDialog::Accepted) << "declining the save still closes with OK";
  EXPECT_EQ(Bytes(k.key.GetKey(), 32), generated);
  EXPECT_EQ(Bytes(k.key.GetIV(), 16), iv);
  // Generating gives the key a nonzero 16-byte ID.
  EXPECT_NE(Bytes(k.key.GetKeyIDStr(), 16), std::vector<uint8_t>(16, 0)) << "a new key has a new ID";
}

TEST_F(DialogTest, SaveWritesTheKeyFileImageOnceAndNeverReplacesAFile) {
  KeyUnderTest k(qm::crypto::ALG_AES);
  qm::ui::CDlgEncryptionKey dialog(nullptr, k.key);
  dialog.show();
  Click(&dialog, "generateButton");
  // One step down takes the AES key from 32 to 24 bytes, so the file holds 16 + 24 + 16 = 56
  // bytes.
  Child<QSpinBox>(&dialog, "keySize")->stepBy(-1);  // 24 bytes
  const std::string path = m_files.File("mine.qmk");
  m_ui.QueuePath(path);
  Click(&dialog, "saveButton");
  ASSERT_EQ(m_ui.Dialogs().size(), 1u);
  const auto& request = m_ui.Dialogs()[0].request;
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].description, "Quillmark key files (*.qmk)");
  EXPECT_EQ(request.defaultExtension, "qmk");
  // The save request asks for confirmation of overwrites and offers only the key file filter.
  EXPECT_TRUE(request.confirmOverwrite);
  // A successful save clears the modified flag.
  EXPECT_FALSE(dialog.Modified());

  const std::string image = qmtest::ReadFile(path);
  ASSERT_EQ(image.size(), 16u + 24u + 16u);
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 16, image.begin() + 40), FieldData(dialog.KeyField()));
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 40, image.end()), FieldData(dialog.IvField()));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The saved file is readable by its owner only, with mode 0400.
  EXPECT_EQ(st.st_mode & 0777, 0400u) << "a key file is read-only and the owner's";

  // A second save to the same name fails with the library's message and
  // changes nothing; the dialog stays open.
  Click(&dialog, "generateButton");
  // Saving again over the read-only file fails: the box names the path, the file keeps its first
  // image, and the dialog stays open and modified.
  m_ui.QueuePath(path);
  Click(&dialog, "saveButton");
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_NE(m_ui.Boxes()[0].text.find(path), std::string::npos) << m_ui.Boxes()[0].text;
  EXPECT_EQ(qmtest::ReadFile(path), image);
  EXPECT_TRUE(dialog.Modified());
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogTest, ReadTakesAKeyFileAndAsksAboutOneOfAnotherLength) {
  KeyUnderTest k(qm::crypto::ALG_AES);
  std::vector<uint8_t> image(16 + 32 + 16);
  // Bytes 0xA0 + i make each offset distinct, so a slice shows where it came from.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(0xA0 + i);
  const std::string full = m_files.Write("full.qmk", std::string(image.begin(), image.end()));
  // A 40-byte image holds the ID and 24 key bytes and no IV.
  const std::string shortFile = m_files.Write("short.qmk", std::string(image.begin(), image.begin() + 40));

  qm::ui::CDlgEncryptionKey dialog(nullptr, k.key);
  dialog.show();
  m_ui.QueuePath(shortFile);
  // IDNO answers the question about the short length, which abandons the read.
  m_ui.QueueAnswer(IDNO);
  Click(&dialog, "readButton");
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  // rfind at position 0 checks that the box text starts with this sentence.
  EXPECT_EQ(m_ui.Boxes()[0].text.rfind("Length of this key is less than the maximal allowed length", 0), 0u);
  EXPECT_EQ(FieldData(dialog.KeyField()), std::vector<uint8_t>(32, 0)) << "No abandons the read";
  const auto& request = m_ui.Dialogs()[0].request;
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].pattern, "*.*");
  EXPECT_EQ(request.selectedFilter, 1);

  // Yes takes what the file has; what it lacks reads as zero.
  m_ui.QueuePath(shortFile);
  // IDYES keeps the 24 key bytes, zero-fills the key to 32 and leaves the IV at zero.
  m_ui.QueueAnswer(IDYES);
  Click(&dialog, "readButton");
  std::vector<uint8_t> key(image.begin() + 16, image.begin() + 40);
  key.resize(32, 0);
  EXPECT_EQ(FieldData(dialog.KeyField()), key);
  EXPECT_EQ(FieldData(dialog.IvField()), std::vector<uint8_t>(16, 0));

  m_ui.QueuePath(full);
  // A full-length file raises no question, so the box count stays at the two from the earlier
  // reads.
  Click(&dialog, "readButton");
  EXPECT_EQ(m_ui.Boxes().size(), 2u) << "a file of the full length is taken without asking";
  EXPECT_EQ(dialog.IvField()->CaretMode(), CHexKeyEdit::kNoCaret);
  // OK stores the key ID read from the file together with its key and IV.
  Click(&dialog, "okButton");
  EXPECT_EQ(Bytes(k.key.GetKeyIDStr(), 16), std::vector<uint8_t>(image.begin(), image.begin() + 16));
  EXPECT_EQ(Bytes(k.key.GetKey(), 32), std::vector<uint8_t>(image.begin() + 16, image.begin() + 48));
  EXPECT_EQ(Bytes(k.key.GetIV(), 16), std::vector<uint8_t>(image.begin() + 48, image.end()));
}

TEST_F(DialogTest, HelpOpensTheKeyUsingPage) {
  KeyUnderTest k(qm::crypto::ALG_AES);
  qm::ui::CDlgEncryptionKey dialog(nullptr, k.key);
  Click(&dialog, "helpButton");
  ASSERT_EQ(m_ui.HelpPages().size(), 1u);
  // Help opens the key-usage page by its relative path.
  EXPECT_EQ(m_ui.HelpPages()[0], "common/keyusing.htm");
}

TEST_F(DialogTest, HideKeyHidesBothFieldsAndIsRememberedOnlyOnOk) {
  KeyUnderTest k(qm::crypto::ALG_AES);
  {
    qm::ui::CDlgEncryptionKey dialog(nullptr, k.key);
    dialog.show();
    auto* hide = Child<QCheckBox>(&dialog, "hideKey");
    EXPECT_FALSE(hide->isChecked());
    // Hiding takes both the key field and the IV field out of view at once.
    hide->click();
    EXPECT_FALSE(dialog.KeyField()->isVisible());
    EXPECT_FALSE(dialog.IvField()->isVisible());
    Click(&dialog, "cancelButton");
  }
  // Cancel does not store the checkbox state.
  EXPECT_EQ(CQMRegistry().GetHideKey(), 0);
  {
    // The decrypt dialog shares the same setting, and OK there stores it.
    qm::ui::CDlgDecryptKey dialog(nullptr, k.key, "x.qmp");
    dialog.show();
    Child<QCheckBox>(&dialog, "hideKey")->click();
    Click(&dialog, "okButton");
  }
  EXPECT_EQ(CQMRegistry().GetHideKey(), 1);
  qm::ui::CDlgEncryptionKey again(nullptr, k.key);
  again.show();
  // A later encryption dialog opens checked, with its fields already hidden.
  EXPECT_TRUE(Child<QCheckBox>(&again, "hideKey")->isChecked());
  EXPECT_FALSE(again.KeyField()->isVisible());
}

// ---- the key of a file being decrypted ----

TEST_F(DialogTest, FindFillsTheDecryptKeyDialogFromTheKeyFileThatFits) {
  const std::vector<uint8_t> block = qmtest::DialogTest::AesBlock(0x30);
  const std::string file = Encrypted("report", block);
  qmtest::TempDir keys;
  // A decoy key file of the full 64-byte size that the search must pass over.
  keys.Write("other.qmk", std::string(64, '\x01'));
  const std::string keyFile = keys.Write("right.qmk", std::string(block.begin(), block.end()));
  // The key folder setting fills the Find dialog's folder edit.
  SetKeyFolder(keys.Str());

  KeyUnderTest k(qm::crypto::ALG_AES);
  qm::ui::CDlgDecryptKey dialog(nullptr, k.key, file);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Decrypting with key"));
  // The decrypt dialog opens with a zeroed key field and fills it only from a found file.
  EXPECT_EQ(FieldData(dialog.KeyField()), std::vector<uint8_t>(32, 0));
  dialog.show();
  // WhenModal is registered before the click, so its callback runs inside the Find dialog's modal
  // loop and clicks Find there.
  WhenModal([&](QWidget* find) {
    EXPECT_EQ(find->windowTitle(), QStringLiteral("Find key"));
    EXPECT_EQ(Child<QLineEdit>(find, "folder")->text().toStdString(), keys.Str());
    Click(find, "findButton");
  });
  Click(&dialog, "findButton");
  EXPECT_EQ(FieldData(dialog.KeyField()), std::vector<uint8_t>(block.begin() + 16, block.begin() + 48));
  EXPECT_EQ(FieldData(dialog.IvField()), std::vector<uint8_t>(block.begin() + 48, block.end()));
  // The label names the key file that matched, without its folder.
  EXPECT_EQ(Child<QLabel>(&dialog, "keyFileLabel")->text(), QStringLiteral("Key file: right.qmk"));
  Click(&dialog, "okButton");
  EXPECT_EQ(Bytes(k.key.GetKey(), 32), std::vector<uint8_t>(block.begin() + 16, block.begin() + 48));
  // OK copies key and IV but leaves the key ID zeroed.
  EXPECT_EQ(Bytes(k.key.GetKeyIDStr(), 16), std::vector<uint8_t>(16, 0)) << "the decrypt dialog sets no key ID";
  (void)keyFile;
}

// Find's four outcomes: the key file, "Key not found.", a file encrypted
// with a passphrase and a file without a key ID.
TEST_F(DialogTest, FindKeyEndsAsTheSearchSays) {
  qmtest::TempDir keys;
  const std::vector<uint8_t> right = AesBlock(0x40);
  keys.Write("right.qmk", std::string(right.begin(), right.end()));
  struct Case {
    const char* name;
    std::string file;
    std::string box;        // empty: no box
    std::string caption;
    unsigned icon;
    bool closes;
    bool hasResult;
  };
  const Case cases[] = {
      {"found", Encrypted("found", right), "", "", 0, true, true},
      {"not found", Encrypted("lost", AesBlock(0x50)), "Key not found.", "Quillmark", MB_ICONWARNING, false, false},
      {"passphrase", Encrypted("pass", {}), "File is not encrypted with key.", "Quillmark", MB_ICONWARNING, true, false},
      {"no key ID", Encrypted("null", AesBlock(0)),
       "File being decrypted does not contain key ID.\nFile with encryption key cannot be found automatically.",
       "Quillmark", MB_ICONINFORMATION, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scripted UI per case, installed by the scoped guard, so box counts start at zero for
    // each case.
    qm::platform::ScriptedUi ui;
    qm::platform::ScopedUi scoped(ui);
    qm::ui::CDlgFindKey dialog(nullptr, c.file);
    dialog.show();
    Child<QLineEdit>(&dialog, "folder")->setText(QString::fromStdString(keys.Str()));
    Click(&dialog, "findButton");
    if (c.box.empty()) {
      EXPECT_TRUE(ui.Boxes().empty());
    } else {
      ASSERT_EQ(ui.Boxes().size(), 1u);
      EXPECT_EQ(ui.Boxes()[0].text, c.box);
      EXPECT_EQ(ui.Boxes()[0].caption, c.caption);
      EXPECT_EQ(ui.Boxes()[0].flags & MB_ICONMASK, c.icon);
    }
    EXPECT_EQ(dialog.isVisible(), !c.closes);
    if (c.closes) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // Result holds the full path of the matching key file only when one was found, and is
    // otherwise empty.
    EXPECT_EQ(dialog.Result(), c.hasResult ? keys.File("right.qmk") : std::string());
  }
}

TEST_F(DialogTest, TheFolderButtonAsksForAFolderAndKeepsTheOldOneOnCancel) {
  qm::ui::CDlgFindKey dialog(nullptr, "a.qmp");
  auto* folder = Child<QLineEdit>(&dialog, "folder");
  folder->setText(QStringLiteral("/before"));
  // The first folder request is answered with no path, as on Cancel, and the second one with
  // /after.
  m_ui.QueuePath(std::nullopt);
  m_ui.QueuePath(std::string("/after"));
  Click(&dialog, "browseButton");
  EXPECT_EQ(folder->text(), QStringLiteral("/before"));
  Click(&dialog, "browseButton");
  EXPECT_EQ(folder->text(), QStringLiteral("/after"));
  ASSERT_EQ(m_ui.Dialogs().size(), 2u);
  EXPECT_EQ(m_ui.Dialogs()[0].request.title, "Select folder");
}

// ---- the public-key archive's dialogs ----

TEST_F(DialogTest, ThePrivateKeyPasswordDialogNamesTheKeyAndTakesAnyPassword) {
  CAsymmKey recipient;
  recipient.SetUserName("Ada Lovelace");
  recipient.SetEmail("ada@example.org");
  // Both an empty password and a typed one are accepted as given.
  for (const char* typed : {"", "analytical engine"}) {
    qm::ui::CDlgDPKPassword dialog(recipient, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quillmark: Enter Password"));
    auto* who = Child<QLineEdit>(&dialog, "recipient");
    // The recipient is shown as name and address in angle brackets, read-only.
    EXPECT_EQ(who->text(), QStringLiteral("Ada Lovelace <ada@example.org>"));
    EXPECT_TRUE(who->isReadOnly());
    auto* password = Child<QLineEdit>(&dialog, "password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    dialog.show();
    QTest::keyClicks(password, QString::fromUtf8(typed));
    Click(&dialog, "okButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_STREQ(dialog.Password().c_str(), typed);
  }
  // A record frees nothing when it goes; this gives its texts back.
  recipient.SetHeap(nullptr);
}

TEST_F(DialogTest, TheArchiveOutputNamesMustBeNew) {
  const std::string pk = m_files.File("parcel.qpa");
  qm::ui::CDlgDPKFiles dialog(pk, nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quillmark: Save files as..."));
  auto* key = Child<QLineEdit>(&dialog, "keyPath");
  auto* archive = Child<QLineEdit>(&dialog, "archivePath");
  // The default outputs append .qmk and .qma to the given path.
  EXPECT_EQ(key->text().toStdString(), pk + ".qmk");
  EXPECT_EQ(archive->text().toStdString(), pk + ".qma");
  dialog.show();

  struct Case { bool keyExists, archiveExists; std::string named; };
  // The key name is checked first: when both files exist, the box names the .qmk file.
  const Case cases[] = {{false, true, pk + ".qma"}, {true, true, pk + ".qmk"}, {true, false, pk + ".qmk"}};
  for (const Case& c : cases) {
    // Both outputs are removed before each case, so only the files the case writes exist.
    std::filesystem::remove(pk + ".qmk");
    std::filesystem::remove(pk + ".qma");
    if (c.keyExists) m_files.Write("parcel.qpa.qmk", "k");
    if (c.archiveExists) m_files.Write("parcel.qpa.qma", "a");
    const size_t before = m_ui.Boxes().size();
    Click(&dialog, "okButton");
    ASSERT_EQ(m_ui.Boxes().size(), before + 1);
    EXPECT_EQ(m_ui.Boxes().back().text, "The file " + c.named + "\nalready exists. You should specify a different name.");
    EXPECT_EQ(m_ui.Boxes().back().flags & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_TRUE(dialog.isVisible());
  }
  std::filesystem::remove(pk + ".qmk");
  // A key name that does not exist, together with the archive default that was just freed, lets OK
  // accept.
  key->setText(QString::fromStdString(m_files.File("chosen.qmk")));
  Click(&dialog, "okButton");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.KeyPath(), m_files.File("chosen.qmk"));
  EXPECT_EQ(dialog.ArchivePath(), pk + ".qma");
}

TEST_F(DialogTest, EveryInteractiveWidgetHasAName) {
  KeyUnderTest k(qm::crypto::ALG_AES);
  CAsymmKey recipient;
  // unique_ptr deletes each dialog at the end of the test.
  std::vector<std::unique_ptr<QDialog>> dialogs;
  dialogs.emplace_back(new qm::ui::CDlgPassphrase(nullptr, k.key));
  dialogs.emplace_back(new qm::ui::CDlgNewPassphrase(nullptr, k.key));
  dialogs.emplace_back(new qm::ui::CDlgEncryptionKey(nullptr, k.key));
  dialogs.emplace_back(new qm::ui::CDlgDecryptKey(nullptr, k.key, "a.qmp"));
  dialogs.emplace_back(new qm::ui::CDlgFindKey(nullptr, "a.qmp"));
  dialogs.emplace_back(new qm::ui::CDlgDPKPassword(recipient, nullptr));
  dialogs.emplace_back(new qm::ui::CDlgDPKFiles("a.qpa", nullptr));
  for (auto& dialog : dialogs) {
    EXPECT_FALSE(dialog->objectName().isEmpty());
    EXPECT_FALSE(dialog->windowIcon().isNull());
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
      // Skips labels and anything that cannot take focus; only widgets a user can reach must be
      // named.
      if (w->focusPolicy() == Qt::NoFocus || qobject_cast<QLabel*>(w) || !w->isWidgetType()) continue;
      // Qt's own inner parts of spin boxes and hex key fields, one or two levels down, carry no
      // names.
      if (w->parentWidget() && (qobject_cast<QSpinBox*>(w->parentWidget()) ||
                                qobject_cast<CHexKeyEdit*>(w->parentWidget()) ||
                                qobject_cast<CHexKeyEdit*>(w->parentWidget()->parentWidget())))
        continue;  // the parts Qt makes inside a spin box or a scroll area
      EXPECT_FALSE(w->objectName().isEmpty())
          << dialog->objectName().toStdString() << ": " << w->metaObject()->className();
    }
  }
}

}  // namespace
