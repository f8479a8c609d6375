#pragma once
// The dialogs through which the library asks the user for secret material:
// a passphrase, a new passphrase, a raw key, the key of a file being
// decrypted, the search for that key's file, a private key's password and
// the two outputs of a public-key archive. Each is run modally for one
// answer; the caller reads the result after OK and discards it after Cancel.
// None holds cryptography of its own: the key object, the whole-file reader
// and writer and the key-file search do the work.
#include <QDialog>
#include <array>
#include <string>

#include "platform/secret.h"

class CSymKey;
class CAsymmKey;
class CHexKeyEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace qm::ui {

// Takes a line edit's text as a secret, then wipes and clears the edit.
// What Qt copied on its own (the edit's undo history, the text of key
// events, an input method's buffers) is freed without wiping and cannot be
// reached from here.
void TakeSecret(QLineEdit* edit, platform::Secret& secret);
// Zeroes the edit's text buffer in place and empties it.
void WipeEdit(QLineEdit* edit);

// The passphrase of a file being decrypted; the caller checks it.
class CDlgPassphrase : public QDialog {
  Q_OBJECT
 public:
  CDlgPassphrase(QWidget* owner, CSymKey& key);
  // A line above the edit that says what the passphrase opens; none by default.
  void SetPrompt(const std::string& prompt);
  // What was typed, after OK.
  const platform::Secret& Passphrase() const { return m_passphrase; }
  void accept() override;
  void reject() override;

 private:
  CSymKey& m_key;
  QLabel* m_prompt;
  QLineEdit* m_edit;
  platform::Secret m_passphrase;
};

// A new passphrase, typed twice, with a strength bar.
class CDlgNewPassphrase : public QDialog {
  Q_OBJECT
 public:
  CDlgNewPassphrase(QWidget* owner, CSymKey& key);
  // Shows `passphrase` in both edits in place of the one the key holds.
  void ShowPassphrase(const platform::Secret& passphrase);
  const platform::Secret& Passphrase() const { return m_passphrase; }
  void accept() override;
  void reject() override;
  // floor(distinct characters x 100 / 64) + characters.
  static int Strength(const QString& text);

 private:
  CSymKey& m_key;
  QLineEdit* m_edit;
  QLineEdit* m_verify;
  QProgressBar* m_bar;
  platform::Secret m_passphrase;
};

// The shared part of the two raw-key dialogs: the cipher labels, the key
// and IV fields, the key-size spin and "Hide key".
class KeyFieldsDialog : public QDialog {
  Q_OBJECT
 public:
  CHexKeyEdit* KeyField() const { return m_keyField; }
  CHexKeyEdit* IvField() const { return m_ivField; }
  int KeyLength() const;

 protected:
  KeyFieldsDialog(QWidget* owner, CSymKey& key, const char* caption);
  // Lays out the labels and fields above `buttons` (a column on the right).
  void Build(QLayout* buttons, QLabel* underFields = nullptr);
  // A step of the spin, before the position changes: true when taken.
  bool StepKeyLength(int direction);
  // Reads a key file into the fields (key bytes at the current length, then
  // the IV); `askShort` asks before taking a file of an unexpected length.
  // False when nothing was taken.
  bool ReadKeyFileIntoFields(const std::string& path, bool askShort, bool imageWithId);
  // Chooses and reads a key file; false when nothing was taken.
  bool ChooseAndRead(bool askShort);
  void SaveHideKey();

  CSymKey& m_key;
  unsigned m_maxLength = 0;
  unsigned m_minLength = 0;
  unsigned m_step = 1;
  unsigned m_blockSize = 0;
  std::array<uint8_t, 16> m_keyId{};
  CHexKeyEdit* m_keyField = nullptr;
  CHexKeyEdit* m_ivField = nullptr;
  QSpinBox* m_spin = nullptr;
  QCheckBox* m_hideKey = nullptr;
};

// A raw key and IV: typed, generated, saved to or read from a key file.
class CDlgEncryptionKey : public KeyFieldsDialog {
  Q_OBJECT
 public:
  CDlgEncryptionKey(QWidget* owner, CSymKey& key);
  void accept() override;
  bool Modified() const { return m_modified; }

 private:
  void Generate();
  // The save question's file dialog and the write; false when cancelled.
  // A file that cannot be created throws.
  bool Save();
  void SaveReported();

  bool m_modified = false;
  QPushButton* m_save;
};

// The key of a file being decrypted: typed, read, or found by its key ID.
class CDlgDecryptKey : public KeyFieldsDialog {
  Q_OBJECT
 public:
  CDlgDecryptKey(QWidget* owner, CSymKey& key, const std::string& encryptedFile);
  void accept() override;

 private:
  void Find();

  std::string m_file;
  QLabel* m_keyFileLabel;
};

// Looks in a folder for the key file that fits an encrypted file.
class CDlgFindKey : public QDialog {
  Q_OBJECT
 public:
  CDlgFindKey(QWidget* owner, const std::string& encryptedFile);
  // After OK: the key file's path, or empty.
  const std::string& Result() const { return m_result; }

 private:
  void Browse();
  void Find();

  std::string m_file;
  std::string m_result;
  QLineEdit* m_folder;
};

// The password of the private key a public-key archive was made for.
class CDlgDPKPassword : public QDialog {
  Q_OBJECT
 public:
  CDlgDPKPassword(const CAsymmKey& recipient, QWidget* owner);
  // The same from the recipient's "Name <e-mail>" text.
  CDlgDPKPassword(const std::string& recipient, QWidget* owner);
  const platform::Secret& Password() const { return m_password; }
  void accept() override;
  void reject() override;

 private:
  QLineEdit* m_edit;
  platform::Secret m_password;
};

// The two names a public-key archive is turned into.
class CDlgDPKFiles : public QDialog {
  Q_OBJECT
 public:
  CDlgDPKFiles(const std::string& pkArchive, QWidget* owner);
  // Proposals shown in place of the ones made from the archive's name.
  void SetNames(const std::string& keyPath, const std::string& archivePath);
  const std::string& KeyPath() const { return m_keyPath; }
  const std::string& ArchivePath() const { return m_archivePath; }
  void accept() override;

 private:
  QLineEdit* m_key;
  QLineEdit* m_archive;
  std::string m_keyPath;
  std::string m_archivePath;
};

}  // namespace qm::ui
