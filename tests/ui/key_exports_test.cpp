// The windows behind exports 10-12 and the answers the dialogs give the
// operations' questions, driven as a user would through their modal runs.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cstring>
#include <filesystem>

#include "crypto/sym_key.h"
#include "dialog_fixture.h"
#include "qmprocs/qmprocs.h"
#include "ui/hex_key_edit.h"
#include "ui/key_questions.h"

// C declarations of the exported dialog entry points, called here directly as a host would call
// them.
extern "C" int qmui_EnterKey(QMKeyInfo* info);
extern "C" int qmui_DecryptKeyPrompt(QMKeyInfo* info, const char* path);
extern "C" int qmui_EnterPassphrase(QMKeyInfo* info);

namespace {

using qmtest::DialogTest;

void Press(QWidget* dialog, const char* name) {
  auto* button = dialog->findChild<QPushButton*>(QLatin1String(name));
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

// Fills every byte, padding included, with one value, so memcmp detects any byte the call writes.
QMKeyInfo Filled(uint8_t fill) {
  QMKeyInfo info;
  std::memset(&info, fill, sizeof info);
  return info;
}

TEST_F(DialogTest, EachKeyExportLeavesTheBlockAsItWasOnCancel) {
  const std::string file = Encrypted("keyed", AesBlock(0x11));
  struct Case {
    const char* name;
    std::function<int(QMKeyInfo*)> call;
  };
  const Case cases[] = {
      {"QMEnterKey", [](QMKeyInfo* i) { return qmui_EnterKey(i); }},
      {"QMDecryptKeyPrompt", [&](QMKeyInfo* i) { return qmui_DecryptKeyPrompt(i, file.c_str()); }},
      {"QMEnterPassphrase", [](QMKeyInfo* i) { return qmui_EnterPassphrase(i); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMKeyInfo info = Filled(0x07);
    // A nonzero length gives each dialog an earlier key or passphrase to show.
    info.length = 20;  // a previous key or passphrase to start from
    const QMKeyInfo before = info;
    // The callback presses Cancel in whichever dialog each export opens.
    WhenModal([](QWidget* dialog) { Press(dialog, "cancelButton"); });
    EXPECT_EQ(c.call(&info), 0);
    // Cancel returns 0 and leaves every byte of the block untouched.
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  }
}

TEST_F(DialogTest, EnterKeyHandsBackTheKeyItWasGivenAfterOk) {
  QMKeyInfo info = Filled(0);
  // 48 bytes: a 32-byte AES key followed by a 16-byte IV.
  info.length = 48;
  for (int i = 0; i < 16; ++i) info.keyId[i] = uint8_t(0xC0 + i);
  for (int i = 0; i < 48; ++i) info.secret[i] = uint8_t(i + 1);
  // A byte past the 48 used ones, which the export clears.
  info.secret[100] = 0xEE;  // beyond the key: zeroed on the way out
  const QMKeyInfo given = info;
  WhenModal([](QWidget* dialog) {
    auto* edit = dialog->findChild<CHexKeyEdit*>(QStringLiteral("keyField"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Length(), 32) << "AES CBC from the default settings";
    Press(dialog, "okButton");
  });
  // Each export returns 1 when the dialog is accepted.
  ASSERT_EQ(qmui_EnterKey(&info), 1);
  EXPECT_EQ(info.length, 48) << "a 32-byte key and a 16-byte IV";
  EXPECT_EQ(std::memcmp(info.keyId, given.keyId, 16), 0);
  EXPECT_EQ(std::memcmp(info.secret, given.secret, 48), 0);
  EXPECT_EQ(info.secret[100], 0);
}

TEST_F(DialogTest, EnterKeyShowsAShorterKeyItWasGivenAtItsLengthAndHandsItBack) {
  // The length word tells where the IV starts: a 24-byte AES key read as a
  // 32-byte one would take the IV's first bytes as key.
  QMKeyInfo info = Filled(0);
  // 40 = 24-byte key + 16-byte IV, so the field must open at 24 and not at the AES maximum of 32.
  info.length = 24 + 16;
  for (int i = 0; i < 16; ++i) info.keyId[i] = uint8_t(0xC0 + i);
  for (int i = 0; i < 40; ++i) info.secret[i] = uint8_t(i + 1);
  const QMKeyInfo given = info;
  WhenModal([](QWidget* dialog) {
    auto* edit = dialog->findChild<CHexKeyEdit*>(QStringLiteral("keyField"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Length(), 24);
    EXPECT_EQ(dialog->findChild<QSpinBox*>(QStringLiteral("keySize"))->value(), 24);
    Press(dialog, "okButton");
  });
  ASSERT_EQ(qmui_EnterKey(&info), 1);
  EXPECT_EQ(info.length, 40);
  EXPECT_EQ(std::memcmp(info.keyId, given.keyId, 16), 0);
  EXPECT_EQ(std::memcmp(info.secret, given.secret, 40), 0);
}

TEST_F(DialogTest, EnterKeyGivesTheChosenLengthAndIvBackToBack) {
  QMKeyInfo info = Filled(0);
  std::vector<uint8_t> typedKey, typedIv;
  WhenModal([&](QWidget* dialog) {
    Press(dialog, "generateButton");
    // Generating first and then stepping down one step leaves a 24-byte key.
    dialog->findChild<QSpinBox*>(QStringLiteral("keySize"))->stepBy(-1);
    auto* key = dialog->findChild<CHexKeyEdit*>(QStringLiteral("keyField"));
    auto* iv = dialog->findChild<CHexKeyEdit*>(QStringLiteral("ivField"));
    typedKey.resize(size_t(key->Length()));
    key->GetData(typedKey.data(), key->Length());
    typedIv.resize(size_t(iv->Length()));
    iv->GetData(typedIv.data(), iv->Length());
    // Declines the save question that OK raises for a generated key.
    m_ui.QueueAnswer(IDNO);  // do not save
    Press(dialog, "okButton");
  });
  ASSERT_EQ(qmui_EnterKey(&info), 1);
  ASSERT_EQ(typedKey.size(), 24u);
  EXPECT_EQ(info.length, 24 + 16);
  EXPECT_EQ(std::vector<uint8_t>(info.secret, info.secret + 24), typedKey);
  // The IV follows the key at offset 24, with no gap up to the cipher's maximum key length.
  EXPECT_EQ(std::vector<uint8_t>(info.secret + 24, info.secret + 40), typedIv);
  // A generated key comes back with a nonzero ID.
  EXPECT_NE(std::vector<uint8_t>(info.keyId, info.keyId + 16), std::vector<uint8_t>(16, 0));
}

TEST_F(DialogTest, DecryptKeyPromptUsesTheFilesCipher) {
  // 16-byte ID, 72-byte Blowfish key and 8-byte IV, every byte 0x33.
  std::vector<uint8_t> block(16 + 72 + 8, 0x33);  // Blowfish: 72-byte key, 8-byte blocks
  const std::string file = Encrypted("fish", block, 6);  // Blowfish, CBC
  QMKeyInfo info = Filled(0xAB);
  WhenModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("algorithmLabel"))->text(), QStringLiteral("Blowfish"));
    // Only the IV is typed; the key field keeps the zeros it opened with.
    dialog->findChild<CHexKeyEdit*>(QStringLiteral("ivField"))->SetData(
        reinterpret_cast<const uint8_t*>("12345678"), 8);
    Press(dialog, "okButton");
  });
  ASSERT_EQ(qmui_DecryptKeyPrompt(&info, file.c_str()), 1);
  // The length is the file cipher's key size plus its block size: 72 + 8 = 80.
  EXPECT_EQ(info.length, 72 + 8);
  EXPECT_EQ(std::vector<uint8_t>(info.secret, info.secret + 72), std::vector<uint8_t>(72, 0));
  EXPECT_EQ(std::memcmp(info.secret + 72, "12345678", 8), 0);
  // The decrypt prompt writes no key ID.
  EXPECT_EQ(std::vector<uint8_t>(info.keyId, info.keyId + 16), std::vector<uint8_t>(16, 0));
}

TEST_F(DialogTest, DecryptKeyPromptOnAFileItCannotReadTellsSoAndReturnsZero) {
  // A throw would cross the C boundary of the export and end the host.
  QMKeyInfo info = Filled(0x21);
  const QMKeyInfo before = info;
  const std::string missing = m_files.File("gone.qmp");
  // A missing file returns 0 with a box naming the file and leaves the block untouched.
  EXPECT_EQ(qmui_DecryptKeyPrompt(&info, missing.c_str()), 0);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_NE(m_ui.Boxes()[0].text.find("gone.qmp"), std::string::npos) << m_ui.Boxes()[0].text;
}

TEST_F(DialogTest, EnterPassphraseShowsTheOldOneAndReturnsTheNewWithItsZero) {
  QMKeyInfo info = Filled(0x55);
  // "old" is given without a terminator; the length says where it ends.
  info.length = 3;
  std::memcpy(info.secret, "old", 3);
  WhenModal([](QWidget* dialog) {
    auto* first = dialog->findChild<QLineEdit*>(QStringLiteral("passphrase"));
    auto* verify = dialog->findChild<QLineEdit*>(QStringLiteral("verify"));
    EXPECT_EQ(first->text(), QStringLiteral("old"));
    first->setText(QStringLiteral("brand new"));
    verify->setText(QStringLiteral("brand new"));
    Press(dialog, "okButton");
  });
  ASSERT_EQ(qmui_EnterPassphrase(&info), 1);
  // 9 is the length of "brand new" without its terminating zero.
  EXPECT_EQ(info.length, 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.secret), "brand new");
  EXPECT_EQ(std::vector<uint8_t>(info.keyId, info.keyId + 16), std::vector<uint8_t>(16, 0));
  // The block was filled with 0x55, so a zero far past the text shows the whole block was cleared
  // before writing.
  EXPECT_EQ(info.secret[200], 0) << "the block is zeroed before it is filled";
}

// ---- the operations' questions ----

TEST_F(DialogTest, TheDecryptionsKeyQuestionGivesAKeyBlockOrAPassphrase) {
  const std::vector<uint8_t> block = AesBlock(0x21, 0x77);
  const std::string file = Encrypted("asked", block);
  qm::ops::KeyMaterial key;
  WhenModal([&](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Decrypting with key"));
    dialog->findChild<CHexKeyEdit*>(QStringLiteral("keyField"))->SetData(block.data() + 16, 32);
    dialog->findChild<CHexKeyEdit*>(QStringLiteral("ivField"))->SetData(block.data() + 48, 16);
    Press(dialog, "okButton");
  });
  // true asks for a key-based dialog; the result is a key block as long as the file's header
  // block.
  ASSERT_TRUE(qm::ui::AskDecryptionKey(nullptr, true, file, key));
  EXPECT_TRUE(qm::crypto::IsKeyBlock(key.kind));
  ASSERT_EQ(key.bytes.size(), block.size());
  EXPECT_EQ(std::vector<uint8_t>(key.bytes.data() + 16, key.bytes.data() + 64),
            std::vector<uint8_t>(block.begin() + 16, block.end()));

  // The key opens the file: the operation decrypts with it.
  qm::ops::DecryptRequest request;
  request.paths = {file};
  request.destination = m_files.File("out");
  std::filesystem::create_directories(request.destination);
  // The lambda captures nothing and rebuilds the same block from the same arguments.
  request.askKey = [](bool keyBased, const std::string& first, qm::ops::KeyMaterial& k) {
    WhenModal([](QWidget* dialog) {
      std::vector<uint8_t> b = AesBlock(0x21, 0x77);
      dialog->findChild<CHexKeyEdit*>(QStringLiteral("keyField"))->SetData(b.data() + 16, 32);
      dialog->findChild<CHexKeyEdit*>(QStringLiteral("ivField"))->SetData(b.data() + 48, 16);
      Press(dialog, "okButton");
    });
    return qm::ui::AskDecryptionKey(nullptr, keyBased, first, k);
  };
  EXPECT_TRUE(qm::ops::DecryptFiles(request).Ok());
  // Decrypting with the answered key writes the file's plain text under the destination.
  EXPECT_EQ(qmtest::ReadFile(request.destination + "/asked.txt"), "some words to keep");

  qm::ops::KeyMaterial passphrase;
  // An empty block gives a passphrase-encrypted file, so false selects the passphrase dialog.
  const std::string plain = Encrypted("p", {});
  WhenModal([&](QWidget* dialog) {
    EXPECT_EQ(dialog->objectName(), QStringLiteral("CDlgPassphrase"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("promptLabel"))->text().toStdString(),
              "Passphrase for " + plain) << "the user sees which file asks";
    dialog->findChild<QLineEdit*>(QStringLiteral("passphrase"))->setText(QStringLiteral("secret"));
    Press(dialog, "okButton");
  });
  ASSERT_TRUE(qm::ui::AskDecryptionKey(nullptr, false, plain, passphrase));
  EXPECT_TRUE(qm::crypto::IsPassphrase(passphrase.kind));
  EXPECT_STREQ(passphrase.bytes.c_str(), "secret");
}

TEST_F(DialogTest, TheGenericPassphraseQuestionVerifiesWhenAskedToConfirm) {
  qm::platform::Secret secret;
  secret.Assign("untouched");
  WhenModal([](QWidget* dialog) { Press(dialog, "cancelButton"); });
  // Cancel returns false and leaves the Secret as it was.
  EXPECT_FALSE(qm::ui::AskPassphraseDialog(nullptr, "Passphrase: ", true, secret));
  EXPECT_STREQ(secret.c_str(), "untouched");

  WhenModal([](QWidget* dialog) {
    // Passing true for confirmation opens the new-passphrase dialog with its verify edit.
    EXPECT_EQ(dialog->objectName(), QStringLiteral("CDlgNewPassphrase"));
    dialog->findChild<QLineEdit*>(QStringLiteral("passphrase"))->setText(QStringLiteral("twice"));
    dialog->findChild<QLineEdit*>(QStringLiteral("verify"))->setText(QStringLiteral("twice"));
    Press(dialog, "okButton");
  });
  ASSERT_TRUE(qm::ui::AskPassphraseDialog(nullptr, "Passphrase: ", true, secret));
  EXPECT_STREQ(secret.c_str(), "twice");
}

TEST_F(DialogTest, ThePublicKeyArchiveQuestionsGoThroughTheirDialogs) {
  // The returned callbacks open the archive dialogs with a null parent.
  const qm::ops::PKArchiveQuestions questions = qm::ui::PKArchiveDialogs(nullptr);
  qm::platform::Secret password;
  WhenModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("recipient"))->text(), QStringLiteral("Bo <bo@x.org>"));
    dialog->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw"));
    Press(dialog, "okButton");
  });
  ASSERT_TRUE(questions.askPassword("Bo <bo@x.org>", password));
  EXPECT_STREQ(password.c_str(), "pw");

  std::string keyPath = m_files.File("in.qmk"), archivePath = m_files.File("in.qma");
  WhenModal([&](QWidget* dialog) {
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("keyPath"))->text().toStdString(), keyPath);
    dialog->findChild<QLineEdit*>(QStringLiteral("archivePath"))->setText(QString::fromStdString(m_files.File("b.qma")));
    Press(dialog, "okButton");
  });
  // The key path comes back as it was given, while the archive path takes the edited name.
  ASSERT_TRUE(questions.askOutputs(keyPath, archivePath));
  EXPECT_EQ(keyPath, m_files.File("in.qmk"));
  EXPECT_EQ(archivePath, m_files.File("b.qma"));
}

}  // namespace
