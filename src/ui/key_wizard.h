#pragma once
// The key generation wizard: a welcome picture, the owner's name and e-mail
// address, the passphrase that protects the private key, and the result
// page, which makes the pair the first time it opens.
//
// The pair is made on a worker thread, because Qt draws only on the GUI
// thread: the GUI thread animates the "Generating key pair..." strip and
// ignores the user's input until the worker is done, so the wizard behaves
// as if blocked while the strip keeps moving.
#include <QDialog>
#include <QWizard>
#include <QWizardPage>
#include <string>

#include "platform/secret.h"

class QLabel;
class QLineEdit;
class QTimer;

namespace qm::ui {

class CKeywizSheet;

// The pages' common ground: the title font and what happens on leaving.
class CKeywizPage : public QWizardPage {
  Q_OBJECT
 public:
  explicit CKeywizPage(CKeywizSheet& sheet);
  // Checks and stores the page's fields; false keeps the user on the page.
  // Called on Next and on Back.
  virtual bool Leave(bool forward);
  bool validatePage() override { return Leave(true); }

 protected:
  QLabel* TitleLine(const char* text);
  CKeywizSheet& m_sheet;
};

class CKeywizWelcome : public CKeywizPage {
  Q_OBJECT
 public:
  explicit CKeywizWelcome(CKeywizSheet& sheet);
};

class CKeywizStep1 : public CKeywizPage {
  Q_OBJECT
 public:
  explicit CKeywizStep1(CKeywizSheet& sheet);
  bool Leave(bool forward) override;

 private:
  QLineEdit* m_name;
  QLineEdit* m_email;
};

class CKeywizStep2 : public CKeywizPage {
  Q_OBJECT
 public:
  explicit CKeywizStep2(CKeywizSheet& sheet);
  bool Leave(bool forward) override;

 private:
  QLineEdit* m_passphrase;
  QLineEdit* m_verify;
};

class CKeywizStep3 : public CKeywizPage {
  Q_OBJECT
 public:
  explicit CKeywizStep3(CKeywizSheet& sheet);
  void initializePage() override;
  bool Generated() const { return m_generated; }
  // True once the pair stands in the key files.
  bool Made() const { return m_made; }
  // Shows how the generation ended; the page makes no pair after this.
  void ShowOutcome(bool generated);

 private:
  void Generate();

  QLabel* m_title;
  QLabel* m_text;
  bool m_generated = false;  // the pair is made once, whatever the user does after
  bool m_made = false;
};

// The "Generating key pair..." window: ten boxes, one of them bright, the
// bright one moving to and fro every 250 ms until Stop(). It has no Cancel:
// the generation cannot be interrupted.
class CKeywizCancel : public QDialog {
  Q_OBJECT
 public:
  explicit CKeywizCancel(QWidget* owner);
  void Stop();
  bool Running() const { return m_running; }
  // One step of the bright box, as each timer tick makes.
  void Advance();
  // The bright box (0-9), shared by every window of the process.
  static int Position() { return s_position; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* m_strip;
  QTimer* m_timer;
  bool m_running = true;
  static int s_position;
  static int s_direction;
};

// The wizard itself; the pages fill its three texts and the result page
// generates the pair from them.
class CKeywizSheet : public QWizard {
  Q_OBJECT
 public:
  CKeywizSheet(const char* caption, QWidget* parent, unsigned selectPage = 0);

  void SetUserName(const std::string& name) { m_userName = name; }
  void SetEmail(const std::string& email) { m_email = email; }
  void SetPassphrase(const platform::Secret& passphrase) { m_passphrase.CopyFrom(passphrase); }
  const std::string& UserName() const { return m_userName; }
  const std::string& Email() const { return m_email; }
  const platform::Secret& Passphrase() const { return m_passphrase; }

  // The strip window while a pair is being made, else null.
  CKeywizCancel* Strip() const { return m_strip; }
  void SetStrip(CKeywizCancel* strip) { m_strip = strip; }

 public slots:
  void reject() override;

 private:
  // Back checks the page being left, as Next does.
  void Back();

  std::string m_userName;
  std::string m_email;
  platform::Secret m_passphrase;
  CKeywizCancel* m_strip = nullptr;
  int m_resultPage = -1;
};

// Runs the wizard modally with the caption "Key Wizard"; true after Finish,
// or after it was closed any way once the pair was made.
bool RunKeyWizard(QWidget* parent);

}  // namespace qm::ui
