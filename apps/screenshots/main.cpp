// Renders every registered window to PNG: quillmark-screenshots [FOLDER] [NAME...]
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalogue.h"

namespace qm::shots {

// A function-local static is built on its first call, so the Register objects in other files can
// add to it from their static initializers in whatever order those run.
std::vector<Shot>& Catalogue() {
  static std::vector<Shot> shots;
  return shots;
}

}  // namespace qm::shots

int main(int argc, char** argv) {
  // Unless the caller chose a platform, Qt draws offscreen, so no display is needed.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // An option is never a folder: "--help" once became one full of pictures.
  if (argc > 1 && argv[1][0] == '-') {
    std::fputs("usage: quillmark-screenshots [FOLDER] [NAME...]\n", stdout);
    // Any other option exits 64 after printing the usage.
    return std::strcmp(argv[1], "--help") && std::strcmp(argv[1], "-h") ? 64 : 0;
  }
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
  QDir().mkpath(folder);
  int written = 0;
  for (const auto& shot : qm::shots::Catalogue()) {
    // With no names after the folder every shot is taken; otherwise only those whose name matches
    // one exactly.
    bool wanted = argc <= 2;
    for (int i = 2; i < argc; ++i) wanted = wanted || shot.name == argv[i];
    if (!wanted) continue;
    QWidget* window = shot.make();
    window->show();
    // Runs the pending events once, so the shown window is laid out before grab renders it.
    QApplication::processEvents();
    const QString path = folder + "/" + QString::fromStdString(shot.name) + ".png";
    if (!window->grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
    std::printf("%s\n", qPrintable(path));
    ++written;
    delete window;
  }
  // Also 1 when no name matched any shot.
  return written ? 0 : 1;
}
