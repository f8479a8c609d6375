/*
 * Shows that a Quick Encrypt run is working and lets the user break it. This is either a system
 * tray icon whose context menu holds the Break item or, when no tray exists or another place is
 * asked for, a small window kept on top with a Break button. Both call AskBreak, which asks for
 * confirmation through the UI port and only then calls the run's break callback.
 */
#include "ui/tray_status.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "ui/product_icon.h"

namespace qm::ui {
namespace {

constexpr char kWorking[] = "Quillmark is working...";
constexpr char kBreakItem[] = "Break current operation";
constexpr char kBreakQuestion[] =
    "If you are doing operation with archive, it can become unreadable after breaking operation.\n"
    "Are you sure you want to break operation?";

}  // namespace

QWidget* MakeTrayWindow(QWidget* parent, const std::function<void()>& onBreak) {
  auto* window = new QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint);
  window->setObjectName("trayWindow");
  window->setWindowTitle(qmmisc::szAppName);
  window->setWindowIcon(ProductIcon());
  auto* icon = new QLabel(window);
  icon->setPixmap(ProductIcon().pixmap(32, 32));
  icon->setFixedSize(32, 32);
  auto* text = new QLabel(kWorking, window);
  text->setObjectName("workingText");
  auto* button = new QPushButton(kBreakItem, window);
  button->setObjectName("breakButton");
  // The lambda holds its own copy of onBreak, so the callback outlives the caller's reference.
  QObject::connect(button, &QPushButton::clicked, window, [onBreak] { onBreak(); });
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(icon);
  row->addWidget(text, 1);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(12);
  layout->addLayout(row);
  layout->addWidget(button, 0, Qt::AlignRight);
  // The fixed-size constraint sizes the window to its contents and keeps the user from resizing
  // it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  return window;
}

TrayStatus::TrayStatus(std::function<void()> breakRun, Place place)
    : m_breakRun(std::move(breakRun)) {
  // The menu is made in both cases but shown only through the tray icon; it is held here because
  // the icon does not take ownership of it.
  m_menu = std::make_unique<QMenu>();
  m_menu->setObjectName("trayMenu");
  m_break = m_menu->addAction(kBreakItem);
  m_break->setObjectName("breakAction");
  m_menu->setDefaultAction(m_break);
  connect(m_break, &QAction::triggered, this, &TrayStatus::AskBreak);
  // Any place other than Auto, or a desktop without a tray, gets the window instead of the icon.
  if (place == Place::Auto && QSystemTrayIcon::isSystemTrayAvailable()) {
    m_icon = std::make_unique<QSystemTrayIcon>(ProductIcon());
    m_icon->setObjectName("trayIcon");
    m_icon->setToolTip(kWorking);
    // The menu opens on the right button; a double click does nothing.
    m_icon->setContextMenu(m_menu.get());
    m_icon->show();
  } else {
    m_window.reset(MakeTrayWindow(nullptr, [this] { AskBreak(); }));
    m_window->show();
  }
}

TrayStatus::~TrayStatus() {
  if (m_icon) m_icon->hide();
}

void TrayStatus::AskBreak() {
  const int answer = platform::Ui().MessageBox(nullptr, kBreakQuestion, qmmisc::szAppName,
                                               MB_YESNO | MB_ICONWARNING);
  // Any answer but Yes, or an empty callback, leaves the run going.
  if (answer == IDYES && m_breakRun) m_breakRun();
}

}  // namespace qm::ui
