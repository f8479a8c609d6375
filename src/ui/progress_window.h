#pragma once
// The progress window through which decryption and wiping run their list:
// a bar for the current file and one for the list, the count text, the
// path being worked on and the action text.
//
// The run stays on the GUI thread, as every operation runs on its caller's
// thread: the window is the run's progress sink, and its Pump() lets the
// event loop handle what is waiting at most every few tens of milliseconds.
// So the window repaints and its Cancel works during a file, and any
// message box the engine shows is an ordinary modal box that holds the run
// until it is answered.
#include <QDialog>
#include <functional>

#include "progress/run_loop.h"
#include "progress/sink.h"
#include "ui/event_pump.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qm::ui {

// A label that shows as much of a long path as fits, with an ellipsis in
// the middle, and never widens its window.
class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  void SetFullText(const QString& text);
  QString FullText() const { return m_text; }
  QString ShownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
};

class ProgressWindow : public QDialog, public progress::Sink, public progress::RunView {
  Q_OBJECT
 public:
  ProgressWindow(QWidget* owner, const QString& action);

  // Runs `work` with this window as its sink and view. The window shows
  // itself when the list starts and closes itself when `work` returns.
  void Run(const std::function<void()>& work);
  // True once the user agreed to break the run.
  bool BreakRequested() const { return m_break; }

  // progress::Sink
  void SetRange(uint64_t total) override;
  void Step(uint64_t amount) override;
  void ShowLabel(const std::string& text) override;
  bool Pump() override;
  // progress::RunView
  void OnStart(unsigned total) override;
  void OnFile(const std::string& path, uint64_t size) override;
  void OnFileDone(unsigned done, unsigned total, const std::string& countText) override;

 signals:
  // The count text, each time it changes.
  void CountShown(const QString& text);

 public slots:
  // Cancel, Escape and the title bar's close: asks "Break operation?" while
  // a run goes on.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowFileBar();
  void Refresh();

  QLabel* m_action;
  ElidedLabel* m_path;
  QLabel* m_count;
  QProgressBar* m_fileBar;
  QProgressBar* m_listBar;
  QPushButton* m_cancel;
  // The event loop gets at most 20 ms, and no sooner than 25 ms after the
  // last time: a chunk of work between two looks costs the run little, and
  // the window still answers within a blink.
  ThrottledPump m_pump{25, 20};
  uint64_t m_fileTotal = 0;
  uint64_t m_fileDone = 0;
  bool m_running = false;
  bool m_break = false;
};

}  // namespace qm::ui
