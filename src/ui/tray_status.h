#pragma once
// The status of a run that has no window of its own (Quick Encrypt): an icon
// in the desktop's notification area with the tip "Quillmark is working..."
// and the one-item menu "Break current operation". Where the desktop offers
// no notification area, a small window with the same Break button takes its
// place, so a run can always be broken.
#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace qm::ui {

class TrayStatus : public QObject {
  Q_OBJECT
 public:
  enum class Place { Auto, Window };
  // `breakRun` runs after the user agreed to break (it clears the run's
  // running flag). Place::Window uses the small window even where a
  // notification area exists. Shown at once; removed with the object.
  explicit TrayStatus(std::function<void()> breakRun, Place place = Place::Auto);
  ~TrayStatus() override;

  // Null when the small window stands in.
  QSystemTrayIcon* Icon() const { return m_icon.get(); }
  // Null when the icon is in the notification area.
  QWidget* Window() const { return m_window.get(); }
  // The menu's one item, "Break current operation".
  QAction* BreakAction() const { return m_break; }

 public slots:
  // Asks the break question; on Yes breaks the run.
  void AskBreak();

 private:
  std::function<void()> m_breakRun;
  std::unique_ptr<QMenu> m_menu;
  std::unique_ptr<QSystemTrayIcon> m_icon;
  std::unique_ptr<QWidget> m_window;
  QAction* m_break = nullptr;
};

// The small window that stands in for the notification-area icon.
QWidget* MakeTrayWindow(QWidget* parent, const std::function<void()>& onBreak);

}  // namespace qm::ui
