#include "ui/product_icon.h"

#include <QFile>

// The resources live in the static layer; a program that links it must
// register them before the first window.
static void InitProductIcon() { Q_INIT_RESOURCE(product_icon); }

namespace qm::ui {

QIcon ProductIcon() {
  static const QIcon icon = [] {
    InitProductIcon();
    // Drawn sizes first: the scalable one needs the SVG image plugin, which
    // a desktop may lack.
    QIcon made;
    for (int side : {16, 32, 48, 64})
      made.addFile(QStringLiteral(":/quillmark/quillmark-%1.png").arg(side), QSize(side, side));
    return made;
  }();
  return icon;
}

}  // namespace qm::ui
