/*
 * Walks a person through making a key pair on a four-page wizard: a welcome page, a page for name
 * and email, a page for the passphrase twice, and a result page. Each page's Leave checks its
 * fields, shows a box about the first problem and puts focus on that field. It stores what it
 * accepted on the sheet, and the result page reads it from there. The first time the result page
 * shows, it generates the pair on a worker thread while a strip window animates. The sheet ignores
 * closing for as long as that strip is set. RunKeyWizard and the exported function run the sheet
 * modally and turn its result into true/false or 1/0.
 */
#include "ui/key_wizard.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QFont>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <exception>
#include <iterator>

#include "operations/keyring_ops.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "ui/options_page.h"
#include "ui/passphrase_estimate.h"
#include "ui/product_icon.h"

namespace qm::ui {

namespace {

// The first caption heads the welcome page and the second titles every Tell box; the help page is
// opened by the sheet's Help button.
constexpr char kPageCaption[] = "Key Generation Wizard";
constexpr char kBoxCaption[] = "Quillmark Key Wizard";
constexpr char kHelpPage[] = "/qmhelp/comm/commgennewpair.htm";
// The private key's password field holds what the other passphrase fields do.
constexpr int kPassphraseChars = 300;

// It has no parent widget, so the box shows modally without being tied to the wizard window.
void Tell(const char* text) {
  platform::Ui().MessageBox(nullptr, text, kBoxCaption, MB_OK | MB_ICONINFORMATION);
}

QLabel* Wrapped(const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text));
  label->setWordWrap(true);
  return label;
}

// Only masked fields are limited to kPassphraseChars. The hints ask input methods not to predict
// or keep what is typed; name and email have no length limit.
QLineEdit* Edit(const char* name, bool masked) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QLatin1String(name));
  if (masked) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kPassphraseChars);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  }
  return edit;
}

// The edit's text as UTF-8 in wiped storage; the copy Qt made is wiped too.
void TakeText(const QLineEdit* edit, platform::Secret& secret) {
  QByteArray bytes = edit->text().toUtf8();
  secret.Assign(bytes.constData(), size_t(bytes.size()));
  // bytes is a copy of its own, zeroed after the secret has taken it and before its buffer is
  // freed.
  std::memset(bytes.data(), 0, size_t(bytes.size()));
}

void Focus(QLineEdit* edit) {
  edit->setFocus(Qt::OtherFocusReason);
  // All the text is selected, so typing replaces the rejected entry.
  edit->selectAll();
}

// The failure's own message, as the library words it.
void ReportFailure(const ops::Outcome& outcome) {
  // A failure whose box was already shown is not shown a second time.
  if (outcome.reported) return;
  std::string text = outcome.Message();
  if (text.empty()) text = "Unknown error.";
  platform::Ui().MessageBox(nullptr, text, qmmisc::szAppName, MB_OK | MB_ICONWARNING);
}

}  // namespace

// ---- pages ----

CKeywizPage::CKeywizPage(CKeywizSheet& sheet) : m_sheet(sheet) {}

// The welcome and result pages keep this default and never hold the user back.
bool CKeywizPage::Leave(bool) { return true; }

// The result page makes its title with empty text and fills it in later through ShowOutcome.
QLabel* CKeywizPage::TitleLine(const char* text) {
  auto* title = new QLabel(QString::fromUtf8(text));
  title->setObjectName(QStringLiteral("title"));
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(16);
  font.setWeight(QFont::Bold);
  title->setFont(font);
  title->setWordWrap(true);
  return title;
}

CKeywizWelcome::CKeywizWelcome(CKeywizSheet& sheet) : CKeywizPage(sheet) {
  setObjectName(QStringLiteral("CKeywizWelcome"));
  auto* picture = new QLabel;
  picture->setObjectName(QStringLiteral("picture"));
  picture->setPixmap(ProductIcon().pixmap(128, 128));
  picture->setAlignment(Qt::AlignCenter);
  auto* caption = TitleLine(kPageCaption);
  caption->setAlignment(Qt::AlignCenter);
  // What the pair is for, for someone who has never made one.
  auto* purpose = Wrapped("A key pair lets other people encrypt files that only you can open. You keep the "
                          "private key; you send them your public key.");
  purpose->setObjectName(QStringLiteral("purpose"));
  purpose->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  // The stretches above and below keep the picture, caption and purpose centred vertically.
  layout->addStretch(1);
  layout->addWidget(picture);
  layout->addSpacing(12);
  layout->addWidget(caption);
  layout->addSpacing(8);
  layout->addWidget(purpose);
  layout->addStretch(1);
}

CKeywizStep1::CKeywizStep1(CKeywizSheet& sheet) : CKeywizPage(sheet) {
  setObjectName(QStringLiteral("CKeywizStep1"));
  m_name = Edit("name", false);
  m_email = Edit("email", false);
  auto* form = new QFormLayout;
  form->addRow(tr("Full name:"), m_name);
  form->addRow(QString(), new QLabel(tr("(for example, Jane Doe)")));
  form->addRow(tr("Email address:"), m_email);
  form->addRow(QString(), new QLabel(tr("(for example, jane.doe@example.org)")));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TitleLine("Name and Email Assignment"));
  layout->addWidget(Wrapped("Every key pair must have a name associated with it. Your name and email address "
                            "will be seen by other user of Quillmark next to your public key, letting him "
                            "know that this public key belongs to you."));
  layout->addLayout(form);
  layout->addWidget(Wrapped("By associating an email with your key pair you will enable other users of "
                            "Quillmark to select the correct public key when communicating with you."));
  layout->addStretch(1);
}

// The direction is ignored, so Back too is refused while the name or email is empty. Both values
// reach the sheet as UTF-8 through toStdString.
bool CKeywizStep1::Leave(bool) {
  const QString name = m_name->text();
  const QString email = m_email->text();
  if (name.isEmpty()) {
    Tell("Each key must have an associated name.\n"
         "You must enter a name before continuing with key generation.");
    Focus(m_name);
    return false;
  }
  // The address is taken as typed: no format is imposed on it.
  if (email.isEmpty()) {
    Tell("Each key must have an associated email so that other users of Quillmark could communicate with "
         "you.\nYou must enter a name before continuing with key generation.");
    Focus(m_email);
    return false;
  }
  m_sheet.SetUserName(name.toStdString());
  m_sheet.SetEmail(email.toStdString());
  return true;
}

CKeywizStep2::CKeywizStep2(CKeywizSheet& sheet) : CKeywizPage(sheet) {
  setObjectName(QStringLiteral("CKeywizStep2"));
  m_passphrase = Edit("passphrase", true);
  m_verify = Edit("verify", true);
  auto* form = new QFormLayout;
  form->addRow(tr("Enter passphrase:"), m_passphrase);
  form->addRow(tr("Verify passphrase:"), m_verify);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TitleLine("Passphrase assignment"));
  layout->addWidget(Wrapped("Your private key will be protected by a passphrase. It is important that you "
                            "keep this passphrase secret."));
  layout->addLayout(form);
  // The estimate label is given the passphrase edit so that it follows that field, not the verify
  // field.
  layout->addWidget(PassphraseEstimateLabel(m_passphrase));
  layout->addStretch(1);
}

// Both checks apply in either direction. Only a forward move stores the passphrase on the sheet,
// so Back never changes what the sheet holds.
bool CKeywizStep2::Leave(bool forward) {
  platform::Secret passphrase, verify;
  TakeText(m_passphrase, passphrase);
  TakeText(m_verify, verify);
  if (passphrase.empty()) {
    Tell("You should enter a password.");
    Focus(m_passphrase);
    return false;
  }
  // Byte for byte over UTF-8: equal texts are equal however many bytes a
  // letter takes, and a trailing space makes them differ.
  if (!(passphrase == verify)) {
    Tell("The verification passphrase does not match the original one.");
    Focus(m_verify);
    return false;
  }
  if (forward) m_sheet.SetPassphrase(passphrase);
  return true;
}

CKeywizStep3::CKeywizStep3(CKeywizSheet& sheet) : CKeywizPage(sheet) {
  setObjectName(QStringLiteral("CKeywizStep3"));
  m_title = TitleLine("");
  m_title->setObjectName(QStringLiteral("resultTitle"));
  m_text = Wrapped("");
  m_text->setObjectName(QStringLiteral("resultText"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_title);
  layout->addWidget(m_text);
  layout->addStretch(1);
}

// m_generated is set on the first visit whatever the result, so going back and forward again never
// makes a second pair. The success text is set first and is replaced only if Generate fails.
void CKeywizStep3::initializePage() {
  if (m_generated) return;
  ShowOutcome(true);
  // Once the page shows: the wizard switches to it after this returns.
  QTimer::singleShot(0, this, &CKeywizStep3::Generate);
}

// Marks the page as done in both cases; Generate calls it with false only on failure.
void CKeywizStep3::ShowOutcome(bool generated) {
  m_generated = true;
  if (generated) {
    m_title->setText(QStringLiteral("Key pair has been successfully generated."));
    m_text->setText(QStringLiteral("The generation of key pair is completed.You can now send the public key to "
                                   "other users of Quillmark."));
  } else {
    m_title->setText(QStringLiteral("Failed to generate key pair."));
    m_text->setText(QStringLiteral("The key generation has failed. The key pair has not been generated."));
  }
}

void CKeywizStep3::Generate() {
  // The paths question shows windows, so it is asked here, before the
  // worker starts.
  ops::KeyPairOutcome outcome;
  // Assigning through Outcome& copies only the base part, leaving KeyPairOutcome's own members at
  // their defaults. The settings window for the Paths tab is the callback EnsureKeyPairPaths can
  // use.
  static_cast<ops::Outcome&>(outcome) =
      ops::EnsureKeyPairPaths(
          [] { return platform::Ui().ShowPreferences(nullptr, TabOfPage(PreferencesPage::Paths)); });
  if (outcome.Ok()) {
    ops::KeyPairRequest request;
    request.name = m_sheet.UserName();
    request.email = m_sheet.Email();
    request.passphrase.CopyFrom(m_sheet.Passphrase());

    // While the strip is set on the sheet, reject does nothing, so the wizard cannot be closed
    // during generation. The strip is a stack object, so SetStrip(nullptr) must come before the
    // block ends.
    CKeywizCancel strip(&m_sheet);
    m_sheet.SetStrip(&strip);
    strip.show();
    QEventLoop wait;
    // The lambda captures request and outcome by reference. It stays valid because this function
    // does not return until the thread has ended.
    QThread* worker = QThread::create([&] { outcome = ops::GenerateKeyPair(request); });
    // This is connected before start so that a quick finish cannot be missed and leave the loop
    // waiting.
    connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
    worker->start();
    // Timers and painting still run, so the strip keeps moving while clicks and keys on the wizard
    // are not processed.
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    // finished is emitted from the thread before it fully stops; wait() makes sure it has ended
    // before it is deleted.
    worker->wait();
    delete worker;
    strip.Stop();
    m_sheet.SetStrip(nullptr);
  }
  if (!outcome.Ok()) {
    // Either the paths step or the generation may have failed. m_made stays false, so closing the
    // wizard afterwards counts as Cancel.
    ReportFailure(outcome);
    ShowOutcome(false);
    return;
  }
  m_made = true;
}

// ---- the strip window ----

int CKeywizCancel::s_position = 0;
// These are static, so every strip window shares one bouncing position, and a later generation
// starts where the last strip stopped.
int CKeywizCancel::s_direction = 1;

namespace {

constexpr int kBoxes = 10;

// The frame the boxes are drawn in.
class Strip : public QWidget {
 public:
  explicit Strip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("strip"));
    // Ten boxes of 18 pixels plus a 2-pixel inset on each side give 184 by 22.
    setMinimumSize(kBoxes * 18 + 4, 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = rect();
    // Sunken: dark above and left, light below and right.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(area.topLeft(), area.topRight());
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomRight());
    const QRect inner = area.adjusted(2, 2, -2, -2);
    // The box width is rounded down, so spare pixels stay empty on the right. A 200-pixel strip
    // has a 196-pixel inner area, 19-pixel boxes and 6 pixels left over.
    const int width = inner.width() / kBoxes;
    for (int i = 0; i < kBoxes; ++i) {
      // Taking one pixel off the width and height leaves a gap between boxes, and drawRect's
      // outline then covers the box with that pixel.
      const QRect box(inner.left() + i * width, inner.top(), width - 1, inner.height() - 1);
      painter.fillRect(box, i == CKeywizCancel::Position() ? QColor(0, 255, 0) : QColor(0, 100, 0));
      painter.setPen(Qt::gray);
      painter.drawRect(box);
    }
  }
};

}  // namespace

CKeywizCancel::CKeywizCancel(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("CKeywizCancel"));
  setWindowTitle(QStringLiteral("Generating key pair..."));
  auto* text = Wrapped("Please wait while key pair is being generated. This may take several minutes.");
  text->setObjectName(QStringLiteral("waitText"));
  m_strip = new Strip(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(m_strip);
  setMinimumWidth(320);
  m_timer = new QTimer(this);
  // Every 250 ms the strip moves one box, so it moves four boxes a second.
  m_timer->setInterval(250);
  connect(m_timer, &QTimer::timeout, this, &CKeywizCancel::Advance);
  m_timer->start();
}

void CKeywizCancel::Stop() {
  // m_running is cleared so that a timeout already queued does nothing.
  m_running = false;
  m_timer->stop();
  hide();
}

void CKeywizCancel::Advance() {
  if (!m_running) return;
  s_position += s_direction;
  // The highlight reverses at each end. From 8 going up it reaches 9, is held at 9, and comes back
  // to 8 next time. From 1 going down it reaches 0 and turns.
  if (s_position <= 0 || s_position >= kBoxes - 1) {
    s_position = s_position <= 0 ? 0 : kBoxes - 1;
    s_direction = -s_direction;
  }
  m_strip->update();
}

// Escape would close a dialog; this one goes only when the pair is made.
void CKeywizCancel::keyPressEvent(QKeyEvent* event) { event->ignore(); }

// ---- the sheet ----

CKeywizSheet::CKeywizSheet(const char* caption, QWidget* parent, unsigned selectPage) : QWizard(parent) {
  setObjectName(QStringLiteral("CKeywizSheet"));
  setWindowTitle(QString::fromUtf8(caption));
  setWindowIcon(ProductIcon());
  setWizardStyle(QWizard::ClassicStyle);
  // HaveNextButtonOnLastPage keeps a Next button on the result page as well.
  setOptions(QWizard::HaveHelpButton | QWizard::HaveNextButtonOnLastPage | QWizard::NoBackButtonOnStartPage);
  const int ids[] = {addPage(new CKeywizWelcome(*this)), addPage(new CKeywizStep1(*this)),
                     addPage(new CKeywizStep2(*this)), addPage(new CKeywizStep3(*this))};
  m_resultPage = ids[3];
  // selectPage counts from 0 across the four pages, so 2 opens on the passphrase page. A value of
  // 4 or more keeps the first page added as the start.
  if (selectPage < std::size(ids)) setStartId(ids[selectPage]);
  button(BackButton)->setObjectName(QStringLiteral("backButton"));
  button(NextButton)->setObjectName(QStringLiteral("nextButton"));
  button(FinishButton)->setObjectName(QStringLiteral("finishButton"));
  button(CancelButton)->setObjectName(QStringLiteral("cancelButton"));
  button(HelpButton)->setObjectName(QStringLiteral("helpButton"));
  // Back leaves the page as Next does, through its checks.
  disconnect(button(BackButton), SIGNAL(clicked()), this, SLOT(back()));
  connect(button(BackButton), &QAbstractButton::clicked, this, &CKeywizSheet::Back);
  connect(this, &QWizard::helpRequested, this, [] { qmmisc::ShowHelpPage(kHelpPage); });
}

void CKeywizSheet::Back() {
  // A page that is not a CKeywizPage goes back without a check.
  if (auto* page = qobject_cast<CKeywizPage*>(currentPage()); page && !page->Leave(false)) return;
  back();
}

// The title bar's close while the pair is being made would leave the worker
// writing behind a closed wizard.
// Once the pair stands in the key files, closing the wizard any way is the
// end of a successful run.
void CKeywizSheet::reject() {
  // Escape and the title bar's close do nothing while the strip is set.
  if (m_strip) return;
  // Once the pair was made, any way of closing ends as Accepted, so RunKeyWizard reports success.
  if (auto* result = qobject_cast<CKeywizStep3*>(page(m_resultPage)); result && result->Made()) {
    done(QDialog::Accepted);
    return;
  }
  QWizard::reject();
}

bool RunKeyWizard(QWidget* parent) {
  CKeywizSheet sheet("Key Wizard", parent);
  return sheet.exec() == QDialog::Accepted;
}

}  // namespace qm::ui

// Export 13: the wizard's modal result, 1 after Finish (or once the pair was
// made, however the wizard was closed) and 0 after Cancel.
extern "C" __attribute__((visibility("default"))) int qmui_KeyWizard() {
  // The C export runs the wizard with no parent window.
  return qm::ui::RunKeyWizard(nullptr) ? 1 : 0;
}
