/*
 * Implements the modal dialogs that collect secrets: a passphrase to unlock a key, a new
 * passphrase with strength and verification, raw key and IV bytes for encrypting or decrypting, a
 * key-file search, and a private-key password with output paths. Text typed into secret edits is
 * moved into platform::Secret by TakeSecret or wiped in place by WipeEdit before the edit lets it
 * go. Library calls made from a button go through Reported: a failure shows its message and leaves
 * the dialog open. KeyFieldsDialog holds two CHexKeyEdit fields and a size spin that only steps
 * through StepKeyLength, and CDlgEncryptionKey and CDlgDecryptKey each add their own buttons and
 * call Build once, after creating them. On OK, both raw-key dialogs hand the key, the IV and the
 * length to CSymKey::SetKeyInfo.
 */
#include "ui/key_dialogs.h"
#include "ui/product_icon.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "config/first_run.h"
#include "config/qm_registry.h"
#include "config/value_names.h"
#include "crypto/algorithm.h"
#include "crypto/key_files.h"
#include "crypto/sym_key.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/rz_exception.h"
#include "platform/rz_registry.h"
#include "platform/ui_port.h"
#include "pubkey/asymm_key.h"
#include "ui/hex_key_edit.h"
#include "ui/passphrase_estimate.h"

namespace qm::ui {
namespace {

using platform::Ui;

// This limit is used twice: as the edits' maximum in characters, and as the byte limit that
// CDlgNewPassphrase::accept checks after UTF-8 encoding.
constexpr int kPassphraseChars = 300;

// Declared ahead because SetUp uses it before its definition below.
QIcon DialogIcon();

void Tell(const std::string& text, const char* caption, unsigned icon) {
  Ui().MessageBox(nullptr, text, caption, MB_OK | icon);
}

bool Ask(const std::string& text) {
  return Ui().MessageBox(nullptr, text, qmmisc::szAppName, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// A failure of the library shown as its message, as the framework's message
// loop shows what a button's handler raised; the dialog stays open.
template <typename Work>
bool Reported(Work&& work) {
  // Reported returns true only when `work` finishes without throwing. Library exceptions arrive as
  // heap pointers, so each one is reported and then Delete()d. Standard exceptions show their
  // what() text.
  try {
    work();
    return true;
  } catch (CException* failure) {
    failure->ReportError(MB_OK);
    failure->Delete();
  } catch (const std::exception& failure) {
    Tell(failure.what(), qmmisc::szAppName, MB_ICONERROR);
  }
  return false;
}

QPushButton* Button(const QString& text, const char* name) {
  auto* button = new QPushButton(text);
  button->setObjectName(QLatin1String(name));
  // With auto-default off, focusing a button does not make it the default, so Enter goes only to
  // the button each dialog marks with setDefault.
  button->setAutoDefault(false);
  return button;
}

QLineEdit* SecretEdit(const char* name, bool masked) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QLatin1String(name));
  edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  edit->setMaxLength(kPassphraseChars);
  edit->setMinimumWidth(260);
  // Keep the secret out of input methods and their dictionaries.
  edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  return edit;
}

// OK and Cancel, OK the default.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
  box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

void SetUp(QDialog* dialog, const char* name, const char* caption) {
  dialog->setObjectName(QLatin1String(name));
  dialog->setWindowTitle(QString::fromUtf8(caption));
  dialog->setWindowIcon(DialogIcon());
  dialog->setModal(true);
}

QString Local(const std::string& text) { return QString::fromStdString(text); }

std::string KeyFolder() {
  char folder[MAX_PATH + 1] = {};
  unsigned long size = MAX_PATH;
  // An empty path is returned unless CopyKeyFolder reports 1. The last byte is set to 0 so that
  // the string is terminated even when the folder fills the buffer.
  if (config::CopyKeyFolder(folder, &size) != 1) return {};
  folder[MAX_PATH] = 0;
  return folder;
}

// The spin of the key size: the number cannot be typed, and every step is
// put to the dialog first, which may refuse it.
class KeySizeSpin : public QSpinBox {
 public:
  // A read-only text part leaves the arrows as the only way to change the value, and each arrow
  // press goes through stepBy.
  KeySizeSpin() { lineEdit()->setReadOnly(true); }
  std::function<bool(int)> onStep;

  void stepBy(int steps) override {
    if (steps == 0 || !onStep) return;
    // Any step, whatever its size, is passed on as a single step of plus or minus one. The spin's
    // value is not changed here: the callback sets it when it accepts.
    onStep(steps > 0 ? 1 : -1);
  }

 protected:
  // Both arrows stay enabled even at the range ends, so it is the dialog's callback, not the
  // spin's range, that refuses a step.
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

// Read-only number label of the key geometry.
QLabel* Number(unsigned value, const char* name) {
  auto* label = new QLabel(QString::number(value));
  label->setObjectName(QLatin1String(name));
  return label;
}

// The product's icon: the host's when it set one, else the library's own.
QIcon DialogIcon() {
  const QIcon host = QApplication::windowIcon();
  // A host icon with no available sizes counts as unset.
  if (!host.isNull() && !host.availableSizes().isEmpty()) return host;
  return ProductIcon();
}

}  // namespace

void WipeEdit(QLineEdit* edit) {
  // The text handed out shares the edit's own buffer: zeroing it in place
  // wipes what the edit held before it lets go of it.
  const QString text = edit->text();
  // Text set from a literal lies in read-only memory that Qt does not own
  // (capacity 0); only an allocated buffer is the edit's to wipe.
  if (!text.isEmpty() && text.capacity() > 0) {
    QChar* shared = const_cast<QChar*>(text.constData());
    std::fill(shared, shared + text.size(), QChar(0));
  }
  // Clearing after the in-place wipe drops the edit's buffer as well, including its undo text.
  edit->clear();
}

void TakeSecret(QLineEdit* edit, platform::Secret& secret) {
  // The UTF-8 copy is moved into the secret and then zeroed, so after this call only `secret`
  // holds the text.
  QByteArray bytes = edit->text().toUtf8();
  secret.Assign(bytes.constData(), size_t(bytes.size()));
  std::memset(bytes.data(), 0, size_t(bytes.size()));
  WipeEdit(edit);
}

// ---- CDlgPassphrase ----

CDlgPassphrase::CDlgPassphrase(QWidget* owner, CSymKey& key) : QDialog(owner), m_key(key) {
  SetUp(this, "CDlgPassphrase", "Quillmark: Enter Passphrase");
  m_edit = SecretEdit("passphrase", true);
  m_prompt = new QLabel;
  m_prompt->setObjectName(QStringLiteral("promptLabel"));
  m_prompt->setWordWrap(true);
  m_prompt->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_prompt);
  auto* label = new QLabel(tr("Password:"));
  label->setBuddy(m_edit);
  layout->addWidget(label);
  layout->addWidget(m_edit);
  layout->addWidget(OkCancel(this));
}

void CDlgPassphrase::SetPrompt(const std::string& prompt) {
  m_prompt->setText(Local(prompt));
  m_prompt->setVisible(!prompt.empty());
}

void CDlgPassphrase::reject() {
  WipeEdit(m_edit);
  QDialog::reject();
}

void CDlgPassphrase::accept() {
  TakeSecret(m_edit, m_passphrase);
  // The edit is already emptied by TakeSecret, so a failure here leaves the dialog open with an
  // empty field.
  if (!Reported([&] { m_key.GenerateKeyFromPassword(m_passphrase.c_str(), 1); })) return;
  QDialog::accept();
}

// ---- CDlgNewPassphrase ----

int CDlgNewPassphrase::Strength(const QString& text) {
  const QList<uint> characters = text.toUcs4();
  QSet<uint> distinct(characters.begin(), characters.end());
  // Distinct code points weigh 100/64 each, plus one per character. For example, "abcabc" has 3
  // distinct characters, giving 300/64 = 4, plus 6, for a score of 10. Callers cap the score at
  // 100 for the bar.
  return int(distinct.size()) * 100 / 64 + int(characters.size());
}

CDlgNewPassphrase::CDlgNewPassphrase(QWidget* owner, CSymKey& key) : QDialog(owner), m_key(key) {
  SetUp(this, "CDlgNewPassphrase", "Quillmark: Enter Passphrase");
  // The Obscure setting decides whether both fields mask their text.
  const bool masked = CQMRegistry().GetObscure() != 0;
  m_edit = SecretEdit("passphrase", masked);
  m_verify = SecretEdit("verify", masked);
  m_bar = new QProgressBar;
  m_bar->setObjectName(QStringLiteral("strength"));
  m_bar->setRange(0, 100);
  m_bar->setTextVisible(false);

  auto* layout = new QGridLayout(this);
  auto* enter = new QLabel(tr("Enter passphrase:"));
  enter->setBuddy(m_edit);
  auto* verify = new QLabel(tr("Verify passphrase:"));
  verify->setBuddy(m_verify);
  layout->addWidget(enter, 0, 0, 1, 3);
  layout->addWidget(m_edit, 1, 0, 1, 3);
  layout->addWidget(verify, 2, 0, 1, 3);
  layout->addWidget(m_verify, 3, 0, 1, 3);
  layout->addWidget(new QLabel(tr("Passphrase strength")), 4, 0, 1, 3);
  layout->addWidget(new QLabel(QStringLiteral("0%")), 5, 0);
  layout->addWidget(m_bar, 5, 1);
  layout->addWidget(new QLabel(QStringLiteral("100%")), 5, 2);
  layout->addWidget(PassphraseEstimateLabel(m_edit), 6, 0, 1, 3);
  layout->addWidget(OkCancel(this), 7, 0, 1, 3);

  connect(m_edit, &QLineEdit::textChanged, this,
          [this](const QString& text) { m_bar->setValue(std::min(Strength(text), 100)); });
  // Both fields start with the key's current password, so pressing OK at once keeps it and the two
  // fields match.
  const QString current = QString::fromUtf8(m_key.GetPassword());
  m_edit->setText(current);
  m_verify->setText(current);
  m_bar->setValue(std::min(Strength(current), 100));
}

void CDlgNewPassphrase::ShowPassphrase(const platform::Secret& passphrase) {
  const QString text = QString::fromUtf8(passphrase.c_str(), qsizetype(passphrase.size()));
  // The old text is wiped before new text replaces it, so it does not linger in freed memory.
  WipeEdit(m_edit);
  WipeEdit(m_verify);
  m_edit->setText(text);
  m_verify->setText(text);
}

void CDlgNewPassphrase::accept() {
  platform::Secret verify;
  {
    // The edits keep their text while the user may still correct it.
    QByteArray first = m_edit->text().toUtf8();
    QByteArray second = m_verify->text().toUtf8();
    m_passphrase.Assign(first.constData(), size_t(first.size()));
    verify.Assign(second.constData(), size_t(second.size()));
    std::memset(first.data(), 0, size_t(first.size()));
    std::memset(second.data(), 0, size_t(second.size()));
  }
  // On every refusal the copied passphrase is cleared while the edits keep their text, so the user
  // can correct it.
  if (m_passphrase.empty()) {
    Tell("Enter password.", qmmisc::szAppName, MB_ICONINFORMATION);
    m_passphrase.Clear();
    return;
  }
  // The check is on bytes, not characters. For example, 200 two-byte letters fit in the
  // 300-character edit but make 400 bytes, so they are refused.
  if (m_passphrase.size() > size_t(kPassphraseChars)) {
    // Letters beyond plain ASCII take more than one byte each.
    Tell("The passphrase is too long: it may take at most 300 bytes.", qmmisc::szAppName, MB_ICONWARNING);
    m_passphrase.Clear();
    return;
  }
  if (!(m_passphrase == verify)) {
    Tell("Wrong verify passphrase. Try again.", qmmisc::szAppName, MB_ICONWARNING);
    m_passphrase.Clear();
    return;
  }
  const bool made = Reported([&] {
    // The cipher is set to the configured mode before the key is derived from the passphrase.
    if (CAlgorithm* cipher = m_key.GetAlgorithm()) cipher->ConfigureFromCode(CQMRegistry().GetMode());
    m_key.GenerateKeyFromPassword(m_passphrase.c_str(), 1);
  });
  // On failure the edits keep their text and the dialog stays open.
  if (!made) return;
  WipeEdit(m_edit);
  WipeEdit(m_verify);
  QDialog::accept();
}

void CDlgNewPassphrase::reject() {
  WipeEdit(m_edit);
  WipeEdit(m_verify);
  QDialog::reject();
}

// ---- the two raw-key dialogs ----

KeyFieldsDialog::KeyFieldsDialog(QWidget* owner, CSymKey& key, const char* caption)
    : QDialog(owner), m_key(key) {
  setWindowTitle(QString::fromUtf8(caption));
  setWindowIcon(DialogIcon());
  setModal(true);
  // Without an algorithm, the four key-geometry values keep their initial values.
  if (const CAlgorithm* cipher = key.GetAlgorithm()) {
    m_maxLength = cipher->MaxKeyLength();
    m_minLength = cipher->MinKeyLength();
    // The step is at least 1, so that StepKeyLength always changes the length.
    m_step = std::max(1u, cipher->KeyLengthStep());
    m_blockSize = cipher->BlockSize();
  }
  // The key field starts at the maximum length in zero bytes, and the spin below is set to match
  // it.
  m_keyField = new CHexKeyEdit(int(m_maxLength));
  m_keyField->setObjectName(QStringLiteral("keyField"));
  m_ivField = new CHexKeyEdit(int(m_blockSize));
  m_ivField->setObjectName(QStringLiteral("ivField"));
  for (CHexKeyEdit* field : {m_keyField, m_ivField}) {
    // Hiding a field keeps its room, so the dialog does not jump.
    QSizePolicy policy = field->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    field->setSizePolicy(policy);
  }
  auto* spin = new KeySizeSpin;
  // The spin never changes its value on its own: StepKeyLength decides, and it sets the value
  // itself.
  spin->onStep = [this](int direction) { return StepKeyLength(direction); };
  m_spin = spin;
  m_spin->setObjectName(QStringLiteral("keySize"));
  m_spin->setRange(1, int(std::max(1u, m_maxLength)));
  m_spin->setValue(int(m_maxLength));
  m_spin->setAccelerated(false);
  m_hideKey = new QCheckBox(tr("Hide key"));
  m_hideKey->setObjectName(QStringLiteral("hideKey"));
  connect(m_hideKey, &QCheckBox::toggled, this, [this](bool hide) {
    m_keyField->setVisible(!hide);
    m_ivField->setVisible(!hide);
  });
  // The dialog starts with the key's own ID. Generating a key or reading a key file replaces it,
  // and Save writes it in front of the key.
  std::memcpy(m_keyId.data(), key.GetKeyIDStr(), m_keyId.size());
}

int KeyFieldsDialog::KeyLength() const { return m_spin->value(); }

void KeyFieldsDialog::Build(QLayout* buttons, QLabel* underFields) {
  const CAlgorithm* cipher = m_key.GetAlgorithm();
  // Without a cipher, or without an entry for it, the labels fall back to the fixed names shown.
  const crypto::AlgorithmInfo* info = cipher ? crypto::FindAlgorithm(cipher->Algorithm()) : nullptr;
  const char* mode = cipher ? crypto::ModeDisplayName(cipher->Mode()) : nullptr;
  auto* algorithm = new QLabel(QString::fromUtf8(info ? info->displayName : "AES"));
  algorithm->setObjectName(QStringLiteral("algorithmLabel"));
  auto* modeLabel = new QLabel(QString::fromUtf8(mode ? mode : "Output feedback"));
  modeLabel->setObjectName(QStringLiteral("modeLabel"));

  auto* fields = new QGridLayout;
  int row = 0;
  fields->addWidget(new QLabel(tr("Current cipher:")), row, 0);
  fields->addWidget(algorithm, row, 1, 1, 7);
  ++row;
  fields->addWidget(new QLabel(tr("Current mode:")), row, 0);
  fields->addWidget(modeLabel, row, 1, 1, 7);
  ++row;
  fields->addWidget(new QLabel(tr("Size of key:")), row, 0);
  fields->addWidget(new QLabel(tr("min.")), row, 1, Qt::AlignRight);
  fields->addWidget(Number(m_minLength, "minLength"), row, 2);
  fields->addWidget(new QLabel(tr("max.")), row, 3, Qt::AlignRight);
  fields->addWidget(Number(m_maxLength, "maxLength"), row, 4);
  fields->addWidget(new QLabel(tr("step")), row, 5, Qt::AlignRight);
  fields->addWidget(Number(m_step, "lengthStep"), row, 6);
  ++row;
  fields->addWidget(new QLabel(tr("Blocksize:")), row, 0);
  fields->addWidget(Number(m_blockSize, "blockSize"), row, 2);
  ++row;
  fields->addWidget(m_keyField, row, 0, 1, 8);
  ++row;
  auto* sizeLabel = new QLabel(tr("Key size in bytes:"));
  sizeLabel->setBuddy(m_spin);
  fields->addWidget(sizeLabel, row, 0);
  fields->addWidget(m_spin, row, 1, 1, 3, Qt::AlignLeft);
  ++row;
  fields->addWidget(new QLabel(tr("Initial vector")), row, 0);
  fields->addWidget(new QLabel(tr("%1 bytes:").arg(m_blockSize)), row, 1, 1, 3);
  ++row;
  fields->addWidget(m_ivField, row, 0, 1, 8);
  ++row;
  if (underFields) {
    fields->addWidget(underFields, row, 0, 1, 8);
    ++row;
  }
  fields->addWidget(m_hideKey, row, 0, 1, 8);
  fields->setColumnStretch(7, 1);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(fields, 1);
  layout->addLayout(buttons);
  // The box is checked after its toggled handler is connected, so a saved hide setting hides both
  // fields at once.
  m_hideKey->setChecked(CQMRegistry().GetHideKey() != 0);
}

bool KeyFieldsDialog::StepKeyLength(int direction) {
  const int length = m_keyField->Length();
  if (direction > 0) {
    // Example with min 16, max 32 and step 8: at 32, growing would pass 32 and is refused; at 16,
    // shrinking is refused. Otherwise the field gains or loses exactly one step at its end.
    if (length > int(m_maxLength) - int(m_step)) return false;
    m_keyField->Grow(length, int(m_step));
  } else {
    if (length <= int(m_minLength)) return false;
    m_keyField->Shrink(length, int(m_step));
  }
  m_spin->setValue(m_keyField->Length());
  // After a size change the caret is removed, so it cannot sit on a byte that no longer exists.
  m_keyField->RemoveCaret();
  return true;
}

bool KeyFieldsDialog::ReadKeyFileIntoFields(const std::string& path, bool askShort, bool imageWithId) {
  crypto::Bytes image;
  uint32_t size = 0;
  if (!crypto::ReadWholeFile(image, path, &size)) return false;
  // Any file size other than ID plus maximum key plus block size leads to the question, not only
  // shorter files. Answering no reads nothing.
  if (askShort && size != CSymKey::kKeyIdSize + m_maxLength + m_blockSize &&
      !Ask("Length of this key is less than the maximal allowed length of the current algorithm.\n"
           "It is recommended to generate new key or read the other one.\n"
           "Do you want to read this key anyway?"))
    return false;
  // Key-file images begin with the key ID, and other files are taken as key then IV. In both cases
  // the key length comes from the spin, not from the file.
  const size_t offset = imageWithId ? CSymKey::kKeyIdSize : 0;
  const size_t length = size_t(KeyLength());
  // A file shorter than its image gives zero bytes for what it lacks; the
  // key check of the file being decrypted tells a wrong key at once.
  crypto::Bytes material(offset + length + m_blockSize);
  std::memset(material.data(), 0, material.size());
  // Bytes beyond ID, key and IV are ignored.
  std::memcpy(material.data(), image.data(), std::min<size_t>(size, material.size()));
  // Only an image with an ID replaces m_keyId; a plain file keeps the ID the dialog already had.
  if (imageWithId) std::memcpy(m_keyId.data(), material.data(), m_keyId.size());
  m_keyField->SetData(material.data() + offset, int(length));
  m_ivField->SetData(material.data() + offset + length, int(m_blockSize));
  // The caret goes away from the IV field. SetData had put it there on byte 0, as in the key
  // field.
  m_ivField->RemoveCaret();
  return true;
}

bool KeyFieldsDialog::ChooseAndRead(bool askShort) {
  platform::FileDialogRequest request;
  request.title = "Open";
  request.filters = {{"All files (*.*)", "*.*"}, {"Quillmark key files (*.qmk)", "*.qmk"}};
  // The key-file filter is preselected.
  request.selectedFilter = 1;
  request.mustExist = true;
  std::string path;
  if (!Ui().OpenFile(nullptr, request, path)) return false;
  // The file's kind decides whether its image starts with a key ID.
  const bool withId = qmmisc::GetFileKind(path.c_str()) == qmmisc::kKeyFile;
  return ReadKeyFileIntoFields(path, askShort, withId);
}

void KeyFieldsDialog::SaveHideKey() {
  CRegistry settings(HKEY_CURRENT_USER, encreg::szEncReg);
  // The hide setting is written only from the OK paths, so Cancel leaves it as it was.
  settings.WriteBYTE(encreg::szBHideKey, m_hideKey->isChecked() ? 1 : 0, nullptr);
}

// ---- CDlgEncryptionKey ----

CDlgEncryptionKey::CDlgEncryptionKey(QWidget* owner, CSymKey& key)
    : KeyFieldsDialog(owner, key, "Quillmark: Enter Encryption Key") {
  setObjectName(QStringLiteral("CDlgEncryptionKey"));
  m_save = Button(tr("Save..."), "saveButton");
  QPushButton* generate = Button(tr("Generate"), "generateButton");
  QPushButton* read = Button(tr("Read..."), "readButton");
  QPushButton* help = Button(tr("Help"), "helpButton");
  QPushButton* ok = Button(tr("OK"), "okButton");
  QPushButton* cancel = Button(tr("Cancel"), "cancelButton");
  // Save is the default from the start, so Enter saves rather than closing the dialog.
  m_save->setDefault(true);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {ok, cancel, m_save, generate, read, help}) buttons->addWidget(b);
  buttons->addStretch(1);
  Build(buttons);

  // An existing key is shown and clipped to the cipher's maximum, and the spin follows its length.
  // The IV is always loaded.
  if (key.GetKeyLen() > 0) {
    m_keyField->SetData(key.GetKey(), int(std::min(key.GetKeyLen(), m_maxLength)));
    m_spin->setValue(m_keyField->Length());
  }
  m_ivField->SetData(key.GetIV(), int(m_blockSize));

  connect(ok, &QPushButton::clicked, this, &CDlgEncryptionKey::accept);
  connect(cancel, &QPushButton::clicked, this, &CDlgEncryptionKey::reject);
  connect(generate, &QPushButton::clicked, this, &CDlgEncryptionKey::Generate);
  connect(m_save, &QPushButton::clicked, this, &CDlgEncryptionKey::SaveReported);
  connect(read, &QPushButton::clicked, this, [this] {
    // A key just read from a file counts as saved, so OK does not offer to save it.
    if (ChooseAndRead(true)) m_modified = false;
  });
  connect(help, &QPushButton::clicked, this, [] { qmmisc::ShowHelpPage("common/keyusing.htm"); });
}

void CDlgEncryptionKey::Generate() {
  uint8_t id[CSymKey::kKeyIdSize];
  crypto::Bytes key(CSymKey::kKeySize);
  crypto::Bytes iv(CSymKey::kIvSize);
  // A failed generation leaves the fields unchanged. On success the key field takes the first
  // KeyLength() bytes of the new key.
  if (!Reported([&] { m_key.ExportNewKey(id, key.data(), iv.data()); })) return;
  m_keyField->SetData(key.data(), KeyLength());
  m_ivField->SetData(iv.data(), int(m_blockSize));
  std::memcpy(m_keyId.data(), id, m_keyId.size());
  m_save->setDefault(true);
  m_save->setFocus();
  // A new key is marked unsaved; OK then asks whether to save it.
  m_modified = true;
}

bool CDlgEncryptionKey::Save() {
  platform::FileDialogRequest request;
  request.title = "Save As";
  request.filters = {{"Quillmark key files (*.qmk)", "*.qmk"}};
  request.defaultExtension = qmmisc::szQMKeyExt + 1;
  request.confirmOverwrite = true;
  request.mustExist = true;  // the folder must exist
  std::string path;
  if (!Ui().SaveAs(nullptr, request, path)) return false;
  const size_t length = size_t(KeyLength());
  // The file layout is key ID, then key bytes, then IV, the same layout that ReadKeyFileIntoFields
  // reads back when imageWithId is set.
  crypto::Bytes image(m_keyId.size() + length + m_blockSize);
  std::memcpy(image.data(), m_keyId.data(), m_keyId.size());
  m_keyField->GetData(image.data() + m_keyId.size(), int(length));
  m_ivField->GetData(image.data() + m_keyId.size() + length, int(m_blockSize));
  // The key file is written read-only. Only after the write call returns is the key marked saved.
  crypto::WriteWholeFile(path, image.data(), uint32_t(image.size()), false, platform::FILE_ATTRIBUTE_READONLY);
  m_modified = false;
  return true;
}

void CDlgEncryptionKey::SaveReported() {
  // Save's result is not used here: a cancelled file dialog is silent, and failures are shown by
  // Reported.
  Reported([this] { Save(); });
}

void CDlgEncryptionKey::accept() {
  const size_t length = size_t(KeyLength());
  // The buffers hold at least one byte, so data() is valid even for a zero length.
  crypto::Bytes key(std::max<size_t>(length, 1));
  crypto::Bytes iv(std::max<unsigned>(m_blockSize, 1));
  m_keyField->GetData(key.data(), int(length));
  m_ivField->GetData(iv.data(), int(m_blockSize));
  // Zero bytes are what a key nobody generated, read or typed looks like;
  // anyone could decrypt what it encrypts.
  if (std::all_of(key.begin(), key.begin() + length, [](uint8_t b) { return b == 0; })) {
    Tell("Enter encryption key.", qmmisc::szAppName, MB_ICONINFORMATION);
    m_keyField->setFocus();
    return;
  }
  // The key is handed over with the dialog's key ID. A failure leaves the dialog open, with
  // nothing saved.
  if (!Reported([&] { m_key.SetKeyInfo(m_keyId.data(), key.data(), iv.data(), int(length)); })) return;
  // A save that fails keeps the dialog open; a declined or cancelled one
  // does not.
  if (m_modified && Ask("Do you want to save encryption key?") && !Reported([this] { Save(); })) return;
  SaveHideKey();
  QDialog::accept();
}

// ---- CDlgDecryptKey ----

CDlgDecryptKey::CDlgDecryptKey(QWidget* owner, CSymKey& key, const std::string& encryptedFile)
    : KeyFieldsDialog(owner, key, "Decrypting with key"), m_file(encryptedFile) {
  setObjectName(QStringLiteral("CDlgDecryptKey"));
  QPushButton* ok = Button(tr("OK"), "okButton");
  QPushButton* cancel = Button(tr("Cancel"), "cancelButton");
  QPushButton* read = Button(tr("Read..."), "readButton");
  QPushButton* find = Button(tr("Find..."), "findButton");
  ok->setDefault(true);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {ok, cancel, read, find}) buttons->addWidget(b);
  buttons->addStretch(1);
  m_keyFileLabel = new QLabel;
  m_keyFileLabel->setObjectName(QStringLiteral("keyFileLabel"));
  Build(buttons, m_keyFileLabel);
  // The decrypt dialog shows no ID of its own. Only Find, which reads images with an ID, fills
  // m_keyId.
  std::memset(m_keyId.data(), 0, m_keyId.size());

  connect(ok, &QPushButton::clicked, this, &CDlgDecryptKey::accept);
  connect(cancel, &QPushButton::clicked, this, &CDlgDecryptKey::reject);
  connect(read, &QPushButton::clicked, this, [this] { ChooseAndRead(false); });
  connect(find, &QPushButton::clicked, this, &CDlgDecryptKey::Find);
}

void CDlgDecryptKey::Find() {
  CDlgFindKey find(this, m_file);
  // An empty result covers both the "PASS" and "NULL" cases of Find, so nothing is read for them.
  if (find.exec() != QDialog::Accepted || find.Result().empty()) return;
  if (!ReadKeyFileIntoFields(find.Result(), false, true)) return;
  const std::string& path = find.Result();
  // Only a key found by Find names its file here. Read... leaves the label as it was.
  m_keyFileLabel->setText(tr("Key file: ") + Local(platform::FileNamePart(path)));
}

void CDlgDecryptKey::accept() {
  const size_t length = size_t(KeyLength());
  crypto::Bytes key(std::max<size_t>(length, 1));
  crypto::Bytes iv(std::max<unsigned>(m_blockSize, 1));
  m_keyField->GetData(key.data(), int(length));
  m_ivField->GetData(iv.data(), int(m_blockSize));
  // The bytes are taken as they stand, without an ID, and the key check of the file being
  // decrypted judges them.
  if (!Reported([&] { m_key.SetKeyInfo(nullptr, key.data(), iv.data(), int(length)); })) return;
  SaveHideKey();
  QDialog::accept();
}

// ---- CDlgFindKey ----

CDlgFindKey::CDlgFindKey(QWidget* owner, const std::string& encryptedFile)
    : QDialog(owner), m_file(encryptedFile) {
  SetUp(this, "CDlgFindKey", "Find key");
  auto* file = new QLabel(Local(encryptedFile));
  file->setObjectName(QStringLiteral("fileLabel"));
  file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_folder = new QLineEdit(Local(KeyFolder()));
  m_folder->setObjectName(QStringLiteral("folder"));
  m_folder->setMinimumWidth(300);
  QPushButton* browse = Button(QStringLiteral("..."), "browseButton");
  browse->setMaximumWidth(40);
  QPushButton* find = Button(tr("Find"), "findButton");
  QPushButton* cancel = Button(tr("Cancel"), "cancelButton");
  find->setDefault(true);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(tr("File to decrypt:")), 0, 0, 1, 2);
  layout->addWidget(file, 1, 0, 1, 2);
  auto* folderLabel = new QLabel(tr("Find key in directory:"));
  folderLabel->setBuddy(m_folder);
  layout->addWidget(folderLabel, 2, 0, 1, 2);
  layout->addWidget(m_folder, 3, 0);
  layout->addWidget(browse, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(find);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 4, 0, 1, 2);

  connect(browse, &QPushButton::clicked, this, &CDlgFindKey::Browse);
  connect(find, &QPushButton::clicked, this, &CDlgFindKey::Find);
  connect(cancel, &QPushButton::clicked, this, &CDlgFindKey::reject);
}

void CDlgFindKey::Browse() {
  std::string folder = m_folder->text().toStdString();
  if (Ui().BrowseFolder(nullptr, "Select folder", folder)) m_folder->setText(Local(folder));
}

void CDlgFindKey::Find() {
  std::string found;
  // FindKeyFile's answer is an empty string when nothing matches, the marker "PASS" or "NULL", or
  // else the path of the key file.
  if (!Reported([&] { found = crypto::FindKeyFile(m_folder->text().toStdString(), m_file); })) return;
  if (found.empty()) {
    Tell("Key not found.", qmmisc::szAppName, MB_ICONWARNING);
    return;
  }
  if (found == "PASS") {
    Tell("File is not encrypted with key.", qmmisc::szAppName, MB_ICONWARNING);
    // Marker cases still close the dialog as accepted, but with an empty result, so the caller
    // reads nothing.
    found.clear();
  } else if (found == "NULL") {
    Tell("File being decrypted does not contain key ID.\nFile with encryption key cannot be found automatically.",
         "Quillmark", MB_ICONINFORMATION);
    found.clear();
  }
  m_result = found;
  accept();
}

// ---- CDlgDPKPassword ----

namespace {

std::string Text(const char* text) { return text ? text : ""; }

}  // namespace

// Missing names become empty text, so a recipient without an email still shows as "name <>".
CDlgDPKPassword::CDlgDPKPassword(const CAsymmKey& recipient, QWidget* owner)
    : CDlgDPKPassword(Text(recipient.GetUserName()) + " <" + Text(recipient.GetEmail()) + ">", owner) {}

CDlgDPKPassword::CDlgDPKPassword(const std::string& recipient, QWidget* owner) : QDialog(owner) {
  SetUp(this, "CDlgDPKPassword", "Quillmark: Enter Password");
  auto* who = new QLineEdit(Local(recipient));
  who->setObjectName(QStringLiteral("recipient"));
  who->setReadOnly(true);
  m_edit = SecretEdit("password", true);
  // The private-key password may be far longer than the 300-character passphrase limit.
  m_edit->setMaxLength(32767);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("File was encrypted to the following public key:")));
  layout->addWidget(who);
  auto* label = new QLabel(tr("Enter password to your private key:"));
  label->setBuddy(m_edit);
  layout->addWidget(label);
  layout->addWidget(m_edit);
  layout->addWidget(OkCancel(this));
  m_edit->setFocus();
}

void CDlgDPKPassword::reject() {
  WipeEdit(m_edit);
  QDialog::reject();
}

void CDlgDPKPassword::accept() {
  // The password is taken without any check; the caller reads m_password after exec() returns
  // Accepted.
  TakeSecret(m_edit, m_password);
  QDialog::accept();
}

// ---- CDlgDPKFiles ----

CDlgDPKFiles::CDlgDPKFiles(const std::string& pkArchive, QWidget* owner) : QDialog(owner) {
  SetUp(this, "CDlgDPKFiles", "Quillmark: Save files as...");
  m_archive = new QLineEdit;
  m_archive->setObjectName(QStringLiteral("archivePath"));
  m_key = new QLineEdit;
  m_key->setObjectName(QStringLiteral("keyPath"));
  for (QLineEdit* edit : {m_archive, m_key}) edit->setMinimumWidth(380);
  auto* layout = new QVBoxLayout(this);
  auto* archiveLabel = new QLabel(tr("Quillmark archive contained in this file will be saved as:"));
  archiveLabel->setBuddy(m_archive);
  layout->addWidget(archiveLabel);
  layout->addWidget(m_archive);
  auto* keyLabel = new QLabel(tr("Secret key for Quillmark archive will be saved as:"));
  keyLabel->setBuddy(m_key);
  layout->addWidget(keyLabel);
  layout->addWidget(m_key);
  layout->addWidget(OkCancel(this));
  // Paths on this system have no short form to expand.
  SetNames(qmmisc::WithKindExtension(pkArchive, qmmisc::kKeyFile, qmmisc::ExtensionUse::Append),
           qmmisc::WithKindExtension(pkArchive, qmmisc::kArchiveFile, qmmisc::ExtensionUse::Append));
}

void CDlgDPKFiles::SetNames(const std::string& keyPath, const std::string& archivePath) {
  m_key->setText(Local(keyPath));
  m_archive->setText(Local(archivePath));
}

void CDlgDPKFiles::accept() {
  const std::string key = m_key->text().toStdString();
  const std::string archive = m_archive->text().toStdString();
  const bool keyExists = platform::PathExists(key);
  // Either existing file blocks OK, and the key path is the one named when both exist. The paths
  // are stored only when neither exists.
  if (keyExists || platform::PathExists(archive)) {
    Tell("The file " + (keyExists ? key : archive) + "\nalready exists. You should specify a different name.",
         qmmisc::szAppName, MB_ICONINFORMATION);
    return;
  }
  m_keyPath = key;
  m_archivePath = archive;
  QDialog::accept();
}

}  // namespace qm::ui
