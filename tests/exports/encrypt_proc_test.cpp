// Proc's encrypt command through the shared library: the Encrypt dialog
// opens over the list and takes the session passphrase when "SESSION" says so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "config/value_names.h"
#include "exports/window_bridge.h"
#include "operations/file_operations.h"
#include "platform/rz_registry.h"
#include "qmprocs/qmprocs.h"
#include "quick/session_key.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Drives the exported Proc under an offscreen Qt platform. The test clicks the real dialogs from a
// timer while Proc holds them modal.
class EncryptProcTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // Set before WindowsAvailable, so windows can be created without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(qm::exports::WindowsAvailable());
    // One encrypted file per source, so the output is the source's name.
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE(encreg::szBIntoSingle, 0, nullptr);
  }
  void TearDown() override {
    // quick::StopManager runs before the profile is torn down.
    qm::quick::StopManager();
    ProfileTest::TearDown();
  }

  static void SetSession(unsigned char value) {
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE(encreg::szBSession, value, nullptr);
  }

  // Clicks the dialog's Encrypt once it lists `count` files; a passphrase
  // question on the way is answered with `passphrase` and counted in `asked`.
  static void EncryptWhenListed(int count, const char* passphrase, int* asked) {
    // The timer is polled every 10 ms by the event loop that Proc's modal dialogs run. It stops
    // and frees itself with deleteLater only once it clicks Encrypt.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, count, passphrase, asked] {
      QWidget* modal = QApplication::activeModalWidget();
      // A passphrase dialog is filled in both fields and confirmed. The handler returns without
      // stopping the timer, so polling then continues to the Encrypt dialog.
      if (modal && modal->objectName() == QStringLiteral("CDlgNewPassphrase")) {
        ++*asked;
        for (const char* name : {"passphrase", "verify"})
          modal->findChild<QLineEdit*>(QLatin1String(name))->setText(QString::fromUtf8(passphrase));
        modal->findChild<QPushButton*>("okButton")->click();
        return;
      }
      auto* label = modal ? modal->findChild<QLabel*>("fileCount") : nullptr;
      // Waits until the fileCount label parses to `count`; until then, or when no modal widget is
      // up, the tick does nothing.
      if (!label || label->text().toInt() != count) return;
      timer->stop();
      timer->deleteLater();
      modal->findChild<QToolButton*>("encrypt")->click();
    });
    timer->start();
  }

  std::string DecryptedWith(const std::string& encrypted, const std::string& plain, const char* passphrase) {
    // The plain output lands on the source's own path, so the source is removed first; otherwise
    // the result would just be the original file.
    fs::remove(plain);
    qm::ops::DecryptRequest request;
    request.paths = {encrypted};
    // The key callback supplies `passphrase` whatever is asked, so a mismatch shows up as a failed
    // Outcome.
    request.askKey = [passphrase](bool, const std::string&, qm::ops::KeyMaterial& key) {
      key.kind = qm::crypto::KeyKind::Passphrase;
      key.bytes.Assign(passphrase);
      return true;
    };
    const qm::ops::Outcome outcome = qm::ops::DecryptFiles(request);
    EXPECT_TRUE(outcome.Ok()) << outcome.Message();
    return qmtest::ReadFile(plain);
  }

  qmtest::TempDir m_dir;
  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scope{m_ui};
};

// The session holds a passphrase block. Setting 2 encrypts with it silently, while 1 and 0 ask for
// a typed passphrase, and each output is decrypted with the passphrase that case expects.
TEST_F(EncryptProcTest, ASessionPassphraseIsUsedOnlyWhenTheSettingNamesAPassphrase) {
  qm::quick::KeyInfoBlock block;
  ASSERT_TRUE(block.Fill(qm::quick::SecretKind::Passphrase, nullptr, "from the session", 16));
  ASSERT_TRUE(qm::quick::ApplySession(2, block, 0));
  struct Case {
    unsigned char session;
    bool asks;
    const char* passphrase;
  } cases[] = {{2, false, "from the session"}, {1, true, "typed in"}, {0, true, "typed in"}};
  for (const Case& c : cases) {
    SetSession(c.session);
    const std::string source = m_dir.Write("note.txt", "session words");
    int asked = 0;
    EncryptWhenListed(1, c.passphrase, &asked);
    const CStringArray files = {source};
    // Proc returns only after the timer has clicked Encrypt in the dialog.
    EXPECT_EQ(Proc(&files, 0, nullptr), 0);
    EXPECT_EQ(asked, c.asks ? 1 : 0) << int(c.session);
    ASSERT_TRUE(fs::exists(m_dir.File("note.qmp"))) << int(c.session);
    EXPECT_EQ(DecryptedWith(m_dir.File("note.qmp"), source, c.passphrase), "session words") << int(c.session);
    fs::remove(m_dir.File("note.qmp"));
  }
  // No scripted answer was left unused, since only the Qt dialogs were answered.
  EXPECT_EQ(m_ui.Unused(), 0u);
}

}  // namespace
