#include "ui/quick_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <atomic>
#include <stdexcept>

#include "frame/qm_exception.h"
#include "progress/sink.h"
#include "qmprocs/qmprocs.h"
#include "quick/quick_encrypt.h"
#include "ui/event_pump.h"
#include "ui/key_questions.h"

namespace qm::ui {
namespace {

constexpr char kWorking[] = "Quillmark is working...";
// The run stays on the GUI thread: the tray's menu and the questions are
// served between pieces of work, at most every few tens of milliseconds.
constexpr int kPumpEveryMs = 20;

class TraySink final : public progress::Sink {
 public:
  explicit TraySink(TrayStatus& tray) : m_tray(tray) {}
  void SetRange(uint64_t) override {}
  void Step(uint64_t) override {}
  // The file under way, in the icon's tip (or the stand-in window's).
  void ShowLabel(const std::string& text) override {
    const QString tip = QString(kWorking) + "\n" + QString::fromStdString(text);
    if (m_tray.Icon()) m_tray.Icon()->setToolTip(tip);
    if (m_tray.Window()) m_tray.Window()->setToolTip(tip);
  }
  bool Pump() override {
    m_pump();
    return true;
  }

 private:
  TrayStatus& m_tray;
  ThrottledPump m_pump{kPumpEveryMs, kPumpEveryMs};
};

}  // namespace

ops::Outcome RunQuickEncrypt(const std::vector<std::string>& paths, int command, TrayStatus::Place place) {
  std::atomic<bool> running{true};
  TrayStatus tray([&running] { running = false; }, place);
  TraySink sink(tray);
  quick::QuickRequest request;
  request.paths = paths;
  request.command = command;
  request.progress = &sink;
  request.running = &running;
  request.askArchiveKey = [](bool keyBased, const std::string& archive, ops::KeyMaterial& key) {
    return AskDecryptionKey(nullptr, keyBased, archive, key);
  };
  return quick::QuickEncrypt(request);
}

}  // namespace qm::ui

// Proc's commands 7 to 23 and the negative ones. A failure that was not shown
// yet goes to Proc's guard, which reports it as every command's failures are.
extern "C" __attribute__((visibility("default"))) void qmui_Quick(const CStringArray* files, int command) {
  if (!files) return;
  qm::ops::Outcome outcome = qm::ui::RunQuickEncrypt(*files, command);
  if (outcome.Ok() || outcome.reported) return;
  // A question the user cancelled ends quietly; a run broken from the tray
  // stops with "Operation canceled.", as a run in the progress window does.
  if (outcome.status == qm::ops::Status::Cancelled && outcome.code != QM_CANCELED) return;
  if (outcome.status == qm::ops::Status::Cancelled && !outcome.failure) ThrowQM(QM_CANCELED);
  outcome.Rethrow();
  if (!outcome.text.empty()) throw std::runtime_error(outcome.text);
}
