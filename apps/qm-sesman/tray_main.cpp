// qm-sesman-tray: the session key manager's icon in the desktop's
// notification area. It holds no secret and cannot read one: its one command,
// "Clear and Exit", is a byte to the manager over the socket pair the manager
// started it with, and the pair's end (the manager wiped and ended, however
// it did) ends the icon. Qt stays out of the manager's small locked process.
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--fd") != 0) {
    std::fprintf(stderr, "usage: qm-sesman-tray --fd N\n");
    return 2;
  }
  const int manager = std::atoi(argv[2]);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // Without a notification area there is nothing to show; `qm session clear`
  // and the Session page still end the manager.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return 0;

  QMenu menu;
  QAction* clear = menu.addAction("Clear and Exit");
  clear->setObjectName("clearAndExit");
  // Drawn sizes only: the scalable one needs an image plugin a desktop may lack.
  QIcon picture;
  for (int side : {16, 32, 48, 64})
    picture.addFile(QStringLiteral(":/quillmark/quillmark-%1.png").arg(side), QSize(side, side));
  QSystemTrayIcon icon(picture);
  icon.setToolTip("Quillmark session key manager");
  icon.setContextMenu(&menu);
  QObject::connect(clear, &QAction::triggered, [&] {
    (void)!write(manager, "x", 1);
    icon.hide();  // the pair's end follows at once
  });

  QSocketNotifier ended(manager, QSocketNotifier::Read);
  QObject::connect(&ended, &QSocketNotifier::activated, [&] {
    char byte;
    if (recv(manager, &byte, 1, MSG_DONTWAIT) <= 0) app.quit();
  });
  icon.show();
  return app.exec();
}
