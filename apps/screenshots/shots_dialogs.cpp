// The key and passphrase dialogs, each in a state worth showing.
#include <QLabel>
#include <QLineEdit>
#include <vector>

#include "catalogue.h"
#include "crypto/algorithm.h"
#include "crypto/sym_key.h"
#include "ui/hex_key_edit.h"
#include "ui/key_dialogs.h"

namespace {

// The key objects the dialogs fill; they outlive every window.
struct SampleKey {
  // Configures the cipher and then links the key and the cipher in both directions, so a dialog
  // gets a key already tied to an algorithm and mode.
  explicit SampleKey(unsigned algorithm, unsigned mode) {
    cipher.Configure(algorithm, mode);
    key.SetAlgorithm(&cipher);
    cipher.SetKey(&key);
  }
  CAlgorithm cipher;
  CSymKey key;
};

// Any pair other than ALG_AES with MODE_CBC gets the Twofish/OFB key; both keys are built on first
// use and last until the program ends, beyond every window.
CSymKey& Key(unsigned algorithm, unsigned mode) {
  static SampleKey aes(qm::crypto::ALG_AES, qm::crypto::MODE_CBC);
  static SampleKey twofish(qm::crypto::ALG_TWOFISH, qm::crypto::MODE_OFB);
  return algorithm == qm::crypto::ALG_AES && mode == qm::crypto::MODE_CBC ? aes.key : twofish.key;
}

// Bytes come from the seed and the position, so each dialog shows its own fixed hex: for seed 3,
// byte 0 is 111 and byte 1 is 111 + 29 + 1 = 141, with later values wrapping modulo 256.
void Pattern(CHexKeyEdit* field, int length, uint8_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(seed * 37 + i * 29 + (i * i) % 11);
  field->SetData(bytes.data(), length);
}

// Finds a line edit by object name; when none has that name the dialog is left as it is.
void SetEdit(QWidget* dialog, const char* name, const char* text) {
  if (auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name))) edit->setText(QString::fromUtf8(text));
}

// Each Register is a namespace-scope object, so its constructor adds the shot to the catalogue
// before main runs.
qm::shots::Register passphrase("key-passphrase", [] {
  auto* dialog = new qm::ui::CDlgPassphrase(nullptr, Key(0, 2));
  dialog->SetPrompt("Passphrase for /home/user/Documents/report.odt.qmp");
  SetEdit(dialog, "passphrase", "my secret words");
  return dialog;
});

qm::shots::Register newPassphrase("key-new-passphrase", [] {
  auto* dialog = new qm::ui::CDlgNewPassphrase(nullptr, Key(0, 2));
  SetEdit(dialog, "passphrase", "Correct horse, battery staple");
  SetEdit(dialog, "verify", "Correct horse, battery staple");
  return dialog;
});

qm::shots::Register encryptionKey("key-encryption-key", [] {
  auto* dialog = new qm::ui::CDlgEncryptionKey(nullptr, Key(qm::crypto::ALG_TWOFISH, qm::crypto::MODE_OFB));
  // The key field gets as many bytes as the dialog's key length, and the IV field as many as its
  // own length.
  Pattern(dialog->KeyField(), dialog->KeyLength(), 3);
  Pattern(dialog->IvField(), dialog->IvField()->Length(), 7);
  return dialog;
});

qm::shots::Register decryptKey("key-decrypt-key", [] {
  auto* dialog = new qm::ui::CDlgDecryptKey(nullptr, Key(0, 2), "/home/user/Documents/report.odt.qmp");
  Pattern(dialog->KeyField(), dialog->KeyLength(), 5);
  Pattern(dialog->IvField(), dialog->IvField()->Length(), 9);
  // Overrides the key file label, if the dialog has one, so no real key file name appears.
  if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("keyFileLabel")))
    label->setText(QStringLiteral("Key file: report.qmk"));
  return dialog;
});

qm::shots::Register findKey("key-find-key", [] {
  auto* dialog = new qm::ui::CDlgFindKey(nullptr, "/home/user/Documents/report.odt.qmp");
  SetEdit(dialog, "folder", "/home/user/QMKeys");
  return dialog;
});

qm::shots::Register dpkPassword("key-dpk-password", [] {
  auto* dialog = new qm::ui::CDlgDPKPassword(std::string("Ada Lovelace <ada@example.org>"), nullptr);
  SetEdit(dialog, "password", "engine");
  return dialog;
});

qm::shots::Register dpkFiles("key-dpk-files", [] {
  // Shown as built, with no field set.
  return new qm::ui::CDlgDPKFiles("/home/user/Downloads/parcel.qpa", nullptr);
});

}  // namespace
