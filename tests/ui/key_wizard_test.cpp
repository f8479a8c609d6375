// The key generation wizard: its checks on leaving a page, the paths
// question before anything is made, and a pair made once however often the
// result page is reached.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>

#include "dialog_fixture.h"
#include "operations/keyring_ops.h"
#include "ui/key_wizard.h"
#include "ui/options_page.h"

namespace {

using qm::ui::CKeywizSheet;

constexpr char kNameMissing[] =
    "Each key must have an associated name.\nYou must enter a name before continuing with key generation.";
constexpr char kEmailMissing[] =
    "Each key must have an associated email so that other users of Quillmark could communicate with "
    "you.\nYou must enter a name before continuing with key generation.";
constexpr char kPassphraseMissing[] = "You should enter a password.";
constexpr char kMismatch[] = "The verification passphrase does not match the original one.";

class KeyWizard : public qmtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    m_sheet = std::make_unique<CKeywizSheet>("Key Wizard", nullptr);
    m_sheet->show();
    m_sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_sheet.get()));
  }

  void Type(const char* name, const char* text) {
    Child<QLineEdit>(m_sheet.get(), name)->setText(QString::fromUtf8(text));
  }
  void Click(const char* name) { Child<QAbstractButton>(m_sheet.get(), name)->click(); }
  QString Page() const { return m_sheet->currentPage()->objectName(); }
  QString Result(const char* name) { return Child<QLabel>(m_sheet->currentPage(), name)->text(); }

  // Fills the two pages and goes on to the result page.
  void ToResult(const char* password = "pw") {
    Click("nextButton");
    Type("name", "Ann Example");
    Type("email", "ann@example.org");
    Click("nextButton");
    Type("passphrase", password);
    Type("verify", password);
    Click("nextButton");
    ASSERT_EQ(Page(), "CKeywizStep3");
  }

  size_t RingSize(qm::pubkey::KeyRing ring) {
    qm::ops::KeyRecords records;
    EXPECT_TRUE(qm::ops::ReadKeyRing(ring, records).Ok());
    return records.records.size();
  }

  void SetRings(const std::string& publicPath, const std::string& privatePath) {
    CRegistry settings(HKEY_CURRENT_USER, encreg::szEncReg);
    settings.WriteString(encreg::szFilePK, publicPath.c_str(), nullptr);
    settings.WriteString(encreg::szFileSK, privatePath.c_str(), nullptr);
  }

  std::unique_ptr<CKeywizSheet> m_sheet;
};

// Each check keeps the user on the page with the field in question focused,
// shows its text in the wizard's information box, and is made on Back too.
TEST_F(KeyWizard, LeavingAPageChecksItsFields) {
  struct Case {
    const char* page;        // the page the case is on
    const char* first;       // name or passphrase
    const char* second;      // e-mail or verification
    bool forward;
    const char* message;     // null: the page may be left
    const char* focused;
  };
  const Case cases[] = {
      {"CKeywizStep1", "", "ann@example.org", true, kNameMissing, "name"},
      {"CKeywizStep1", "", "", false, kNameMissing, "name"},
      {"CKeywizStep1", "Ann", "", true, kEmailMissing, "email"},
      {"CKeywizStep1", "Ann", "", false, kEmailMissing, "email"},
      {"CKeywizStep1", "Ann", "a", true, nullptr, nullptr},  // no format is imposed on the address
      {"CKeywizStep2", "", "", true, kPassphraseMissing, "passphrase"},
      {"CKeywizStep2", "", "x", false, kPassphraseMissing, "passphrase"},
      {"CKeywizStep2", "secret", "secret ", true, kMismatch, "verify"},
      {"CKeywizStep2", "secret", "Secret", false, kMismatch, "verify"},
      // Compared byte for byte over UTF-8; Back does not store it.
      {"CKeywizStep2", "grüße ☂", "grüße ☂", false, nullptr, nullptr},
  };
  const QStringList order = {"CKeywizWelcome", "CKeywizStep1", "CKeywizStep2", "CKeywizStep3"};
  Click("nextButton");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " '" + c.first + "' '" + c.second + "'");
    // The previous case left valid fields behind it.
    if (order.indexOf(Page()) < order.indexOf(c.page)) Click("nextButton");
    ASSERT_EQ(Page(), c.page);
    const bool names = Page() == "CKeywizStep1";
    Type(names ? "name" : "passphrase", c.first);
    Type(names ? "email" : "verify", c.second);
    const size_t boxes = m_ui.Boxes().size();
    Click(c.forward ? "nextButton" : "backButton");
    if (!c.message) {
      EXPECT_NE(Page(), c.page);
      EXPECT_EQ(m_ui.Boxes().size(), boxes);
      continue;
    }
    EXPECT_EQ(Page(), c.page);
    ASSERT_EQ(m_ui.Boxes().size(), boxes + 1);
    EXPECT_EQ(m_ui.Boxes().back().text, c.message);
    EXPECT_EQ(m_ui.Boxes().back().caption, "Quillmark Key Wizard");
    EXPECT_EQ(m_ui.Boxes().back().flags & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_TRUE(Child<QLineEdit>(m_sheet.get(), c.focused)->hasFocus());
  }
  EXPECT_EQ(m_sheet->UserName(), "Ann");
  EXPECT_EQ(m_sheet->Email(), "a");
  EXPECT_TRUE(m_sheet->Passphrase().empty());
}

// The passphrase page judges what is typed in qm's words, so a one-letter
// passphrase is never taken unwarned.
TEST_F(KeyWizard, ThePassphrasePageWarnsAboutAOneLetterPassphrase) {
  Click("nextButton");
  Type("name", "Ann Example");
  Type("email", "ann@example.org");
  Click("nextButton");
  ASSERT_EQ(Page(), "CKeywizStep2");
  auto* estimate = Child<QLabel>(m_sheet->currentPage(), "strengthEstimate");
  EXPECT_EQ(estimate->text(), QString());
  Type("passphrase", "marble tundra echo violin harbor");
  EXPECT_TRUE(estimate->text().startsWith(QStringLiteral("An offline guess"))) << estimate->text().toStdString();
  Type("passphrase", "a");
  EXPECT_TRUE(estimate->text().startsWith(QStringLiteral("This passphrase would fall to an offline guess in less than a second")))
      << estimate->text().toStdString();
  EXPECT_TRUE(estimate->isVisible());
}

TEST_F(KeyWizard, HelpOpensTheWizardsPage) {
  Click("helpButton");
  EXPECT_EQ(m_ui.HelpPages(), std::vector<std::string>{"/qmhelp/comm/commgennewpair.htm"});
}

// Without key ring paths the Preferences sheet is offered first; declined,
// the failure is told and shown on the result page, and nothing is written.
TEST_F(KeyWizard, DecliningThePathsShowsTheFailureLines) {
  SetRings("", "");
  ToResult();
  QCoreApplication::processEvents();
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "The public keys file is not specified.");
  // The sheet opens where the key files are set.
  EXPECT_EQ(m_ui.PreferencesTabs(), std::vector<int>{qm::ui::TabOfPage(qm::ui::PreferencesPage::Paths)});
  EXPECT_EQ(qm::ui::TabOfPage(qm::ui::PreferencesPage::Paths), 3);
  EXPECT_EQ(m_ui.Boxes()[1].text, "To generate key pair you should specify names of key files.");
  EXPECT_EQ(Result("resultTitle"), "Failed to generate key pair.");
  EXPECT_EQ(Result("resultText"), "The key generation has failed. The key pair has not been generated.");
  Click("finishButton");
  EXPECT_EQ(m_sheet->result(), QDialog::Accepted);
}

// A real 2048-bit pair. While it is made the strip shows and the wizard
// cannot be closed; going back and forward again makes no second pair.
TEST_F(KeyWizard, TheResultPageMakesOnePairOnce) {
  SetRings(m_files.File("keys.qpk"), m_files.File("keys.qsk"));
  ToResult("pw");
  bool seen = false, stayed = true;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (qm::ui::CKeywizCancel* strip = m_sheet->Strip()) {
      seen = true;
      EXPECT_TRUE(strip->isVisible());
      EXPECT_EQ(strip->windowTitle(), "Generating key pair...");
      m_sheet->reject();
      stayed = stayed && m_sheet->isVisible();
    }
  });
  watch.start(1);
  QCoreApplication::processEvents();  // the page is shown, then the pair is made
  watch.stop();
  EXPECT_EQ(m_sheet->Strip(), nullptr);
  EXPECT_EQ(Result("resultTitle"), "Key pair has been successfully generated.");
  EXPECT_EQ(Result("resultText"),
            "The generation of key pair is completed.You can now send the public key to other users of Quillmark.");
  EXPECT_TRUE(m_ui.Boxes().empty()) << m_ui.Boxes()[0].text;
  EXPECT_TRUE(seen) << "the GUI thread ran while the pair was made";
  EXPECT_TRUE(stayed);
  EXPECT_EQ(RingSize(qm::pubkey::KeyRing::Public), 1u);
  EXPECT_EQ(RingSize(qm::pubkey::KeyRing::Private), 1u);

  Click("backButton");
  ASSERT_EQ(Page(), "CKeywizStep2");
  Click("nextButton");
  ASSERT_EQ(Page(), "CKeywizStep3");
  QCoreApplication::processEvents();
  EXPECT_EQ(m_sheet->Strip(), nullptr);
  EXPECT_EQ(RingSize(qm::pubkey::KeyRing::Public), 1u);
  EXPECT_EQ(RingSize(qm::pubkey::KeyRing::Private), 1u);
  Click("finishButton");
  EXPECT_EQ(m_sheet->result(), QDialog::Accepted);
}

// The welcome page says what a key pair is for.
TEST_F(KeyWizard, TheWelcomePageSaysWhatAPairIsFor) {
  ASSERT_EQ(Page(), "CKeywizWelcome");
  auto* label = m_sheet->currentPage()->findChild<QLabel*>(QStringLiteral("purpose"));
  ASSERT_NE(label, nullptr);
  const QString purpose = label->text();
  EXPECT_TRUE(purpose.contains("only you can open")) << purpose.toStdString();
  EXPECT_TRUE(purpose.contains("public key")) << purpose.toStdString();
}

// Once the pair stands, Cancel on the result page ends the wizard as
// Finish does; a pair that was not made still ends it as cancelled.
TEST_F(KeyWizard, CancelAfterThePairWasMadeIsSuccess) {
  for (bool made : {true, false}) {
    SCOPED_TRACE(made);
    m_sheet = std::make_unique<CKeywizSheet>("Key Wizard", nullptr);
    m_sheet->show();
    if (made)
      SetRings(m_files.File("keys.qpk"), m_files.File("keys.qsk"));
    else
      SetRings("", "");
    ToResult();
    QCoreApplication::processEvents();
    EXPECT_EQ(Result("resultTitle"),
              made ? "Key pair has been successfully generated." : "Failed to generate key pair.");
    Click("cancelButton");
    EXPECT_EQ(m_sheet->result(), made ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_FALSE(m_sheet->isVisible());
  }
}

// The bright box runs from end to end and turns there, moved by its timer;
// Stop() holds it.
TEST_F(KeyWizard, TheStripTurnsAtBothEndsAndStops) {
  qm::ui::CKeywizCancel strip(m_sheet.get());
  strip.show();
  int position = qm::ui::CKeywizCancel::Position();
  QTest::qWait(600);
  EXPECT_NE(qm::ui::CKeywizCancel::Position(), position) << "the timer moves it";
  std::vector<int> seen;
  for (int step = 0; step < 40; ++step) {
    strip.Advance();
    seen.push_back(qm::ui::CKeywizCancel::Position());
  }
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(std::abs(seen[i] - seen[i - 1]), 1) << i;
    EXPECT_GE(seen[i], 0);
    EXPECT_LE(seen[i], 9);
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), 0), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), 9), seen.end());
  strip.Stop();
  position = qm::ui::CKeywizCancel::Position();
  QTest::qWait(600);
  EXPECT_EQ(qm::ui::CKeywizCancel::Position(), position);
  EXPECT_FALSE(strip.isVisible());
}

}  // namespace
