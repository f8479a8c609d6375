// Export 13 as a host meets it: through the library alone, which loads the
// wizard on the first call and hands back its modal result.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWizard>
#include <cstdlib>
#include <functional>

#include "config/value_names.h"
#include "platform/rz_registry.h"
#include "qmprocs/qmprocs.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

namespace {

TEST(KeyWizardOrdinal, IsReachableByNumber) {
  EXPECT_EQ(QMGetOrdinal(13), reinterpret_cast<void*>(&QMKeyWizard));
}

class KeyWizardExport : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Makes the application through the library with a call that shows nothing.
    ASSERT_EQ(QMEnterPassphrase(nullptr), 0);
    ASSERT_NE(QApplication::instance(), nullptr);
  }

  // Drives the wizard once its loop runs; `steps` are run in order, each on
  // the wizard as it then is.
  void Drive(std::vector<std::function<void(QWizard&)>> steps) {
    QTimer::singleShot(0, [this, steps] {
      auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget());
      ASSERT_NE(wizard, nullptr);
      EXPECT_EQ(wizard->windowTitle(), "Key Wizard");
      m_driven = true;
      for (const auto& step : steps) step(*wizard);
    });
  }

  static void Click(QWizard& wizard, const char* name) {
    auto* button = wizard.findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  static void Type(QWizard& wizard, const char* name, const char* text) {
    auto* edit = wizard.findChild<QLineEdit*>(QLatin1String(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(QLatin1String(text));
  }

  bool m_driven = false;
  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scope{m_ui};
};

// The modal result of Cancel, which a host tells apart from Finish.
TEST_F(KeyWizardExport, CancelReturnsTheCancelResult) {
  Drive({[](QWizard& w) { Click(w, "nextButton"); }, [](QWizard& w) { Click(w, "cancelButton"); }});
  EXPECT_EQ(QMKeyWizard(), 2);
  EXPECT_TRUE(m_driven);
}

// Finish returns 1 even when no pair could be made: the result is the
// wizard's, and the failure was told on the way.
TEST_F(KeyWizardExport, FinishReturnsOne) {
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString(encreg::szFilePK, "", nullptr);
  Drive({[](QWizard& w) { Click(w, "nextButton"); },
         [](QWizard& w) {
           Type(w, "name", "Ann");
           Type(w, "email", "ann@example.org");
           Click(w, "nextButton");
         },
         [](QWizard& w) {
           Type(w, "passphrase", "pw");
           Type(w, "verify", "pw");
           Click(w, "nextButton");
         },
         [](QWizard&) { QCoreApplication::processEvents(); },
         [](QWizard& w) { Click(w, "finishButton"); }});
  EXPECT_EQ(QMKeyWizard(), 1);
  EXPECT_TRUE(m_driven);
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  EXPECT_EQ(m_ui.Boxes()[1].text, "To generate key pair you should specify names of key files.");
}

}  // namespace
