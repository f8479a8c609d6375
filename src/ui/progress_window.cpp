/*
 * Drives the progress window through a run on the caller's thread. Run sets the running state, the
 * work calls the Sink and RunView methods, and a guard hides the window when the work returns. The
 * view callbacks move the list bar and the labels and force a repaint between files, while Pump
 * gives the event loop throttled slices during a file. Cancel and closing both go through reject,
 * which only sets a break flag that Pump reports, so the work itself decides where to stop.
 */
#include "ui/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui_port.h"
#include "ui/product_icon.h"

namespace qm::ui {
namespace {

// A bar has int steps; a file's bytes are scaled onto these.
constexpr int kBarSteps = 10000;

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
  // An Ignored horizontal policy lets the layout shrink the label to any width, so a long path is
  // elided instead of widening the window.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::SetFullText(const QString& text) {
  // The same text again changes neither the tooltip nor the picture, so no repaint is asked for.
  if (text == m_text) return;
  m_text = text;
  setToolTip(text);
  update();
}

QString ElidedLabel::ShownText() const {
  // Elided again on each call against the current width, so a resize shows more or less of the
  // path without storing anything.
  return fontMetrics().elidedText(m_text, Qt::ElideMiddle, contentsRect().width());
}

// A zero width hint keeps the label from asking for room; the height is one line of text.
QSize ElidedLabel::sizeHint() const { return {0, fontMetrics().height()}; }
QSize ElidedLabel::minimumSizeHint() const { return sizeHint(); }

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}

ProgressWindow::ProgressWindow(QWidget* owner, const QString& action) : QDialog(owner) {
  setObjectName("progressWindow");
  setWindowTitle("Quillmark is working...");
  setWindowIcon(ProductIcon());
  setWindowModality(Qt::ApplicationModal);

  m_action = new QLabel(action, this);
  m_action->setObjectName("actionText");
  m_path = new ElidedLabel(this);
  m_path->setObjectName("pathText");
  m_fileBar = new QProgressBar(this);
  m_fileBar->setObjectName("fileBar");
  // The file bar runs over fixed steps, and ShowFileBar maps bytes onto them, since a file's size
  // may not fit an int.
  m_fileBar->setRange(0, kBarSteps);
  m_fileBar->setValue(0);
  m_fileBar->setTextVisible(false);
  m_listBar = new QProgressBar(this);
  m_listBar->setObjectName("listBar");
  // A range of 0..1 keeps the bar idle until OnStart sets the real count; a range of 0..0 would
  // show Qt's busy indicator.
  m_listBar->setRange(0, 1);
  m_listBar->setValue(0);
  m_listBar->setTextVisible(false);
  m_count = new QLabel(this);
  m_count->setObjectName("countText");
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("cancelButton");
  connect(m_cancel, &QPushButton::clicked, this, &ProgressWindow::reject);

  auto* icon = new QLabel(this);
  icon->setPixmap(ProductIcon().pixmap(32, 32));
  icon->setFixedSize(32, 32);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(m_action);
  texts->addWidget(m_path);
  top->addLayout(texts, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_count, 1);
  bottom->addWidget(m_cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_fileBar);
  layout->addWidget(m_listBar);
  layout->addLayout(bottom);
  setMinimumWidth(420);
  resize(460, sizeHint().height());
}

void ProgressWindow::Run(const std::function<void()>& work) {
  // m_break is cleared so that a window used for a second run does not start out broken.
  m_running = true;
  m_break = false;
  // The guard's destructor also runs when `work` throws, so the window never stays shown with
  // m_running set after the run has ended.
  struct Closer {
    ProgressWindow* window;
    ~Closer() {
      window->m_running = false;
      window->hide();
    }
  } closer{this};
  work();
}

void ProgressWindow::SetRange(uint64_t total) {
  m_fileTotal = total;
  m_fileDone = 0;
  ShowFileBar();
}

void ProgressWindow::Step(uint64_t amount) {
  m_fileDone += amount;
  ShowFileBar();
}

void ProgressWindow::ShowFileBar() {
  // Only a changed position is set, so many small Steps within one bar step cause no redraw.
  const int value = BarPosition(m_fileDone, m_fileTotal, kBarSteps);
  if (value != m_fileBar->value()) m_fileBar->setValue(value);
}

void ProgressWindow::ShowLabel(const std::string& text) {
  m_path->SetFullText(QString::fromLocal8Bit(text.data(), qsizetype(text.size())));
}

bool ProgressWindow::Pump() {
  // Returns false once the user has agreed to break, and the running work takes that as the sign
  // to stop.
  m_pump();
  return !m_break;
}

void ProgressWindow::OnStart(unsigned total) {
  m_count->clear();
  m_listBar->setRange(0, int(total));
  m_listBar->setValue(0);
  if (!isVisible()) show();
  Refresh();
}

void ProgressWindow::OnFile(const std::string& path, uint64_t size) {
  ShowLabel(path);
  SetRange(size);
  Refresh();
}

void ProgressWindow::OnFileDone(unsigned done, unsigned total, const std::string& countText) {
  // Clamped so that a done count past the total, say 5 of 3, shows a full bar at 3 instead of
  // leaving the range.
  m_listBar->setValue(int(std::min(done, total)));
  const QString text = QString::fromStdString(countText);
  m_count->setText(text);
  emit CountShown(text);
  Refresh();
}

// Between files the window shows what changed even when the last pump was
// a moment ago: a list of small files otherwise never repaints.
void ProgressWindow::Refresh() {
  // Outside a run nothing is processed, so callbacks before Run or after it do not spin the event
  // loop.
  if (!m_running) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressWindow::reject() {
  if (!m_running) {
    QDialog::reject();
    return;
  }
  // Once a break is agreed, further Cancels and closes do nothing, and the button is already
  // disabled.
  if (m_break) return;
  const int answer = platform::Ui().MessageBox(nullptr, "Break operation?", "Cancel",
                                               MB_YESNO | MB_ICONQUESTION);
  if (answer == IDYES) {
    m_break = true;
    m_cancel->setEnabled(false);
  }
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  if (m_running) {
    // The close is refused during a run and turned into the same break question that Cancel asks.
    event->ignore();
    reject();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace qm::ui
