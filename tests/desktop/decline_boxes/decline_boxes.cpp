// A Qt plugin for the desktop program's tests: loaded into a real run of
// `quillmark` (QT_QPA_GENERIC_PLUGINS=qmdeclineboxes), it answers every
// message box as Escape does and prints its caption and text on standard
// error, so a test can see the question and the program's answer to "No".
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

namespace {

class Decliner final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = event->type() == QEvent::Show ? qobject_cast<QMessageBox*>(watched) : nullptr;
    if (box) {
      std::fprintf(stderr, "box: %s: %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
      std::fflush(stderr);
      QTimer::singleShot(0, box, &QDialog::reject);
    }
    return false;
  }
};

}  // namespace

class DeclineBoxesPlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "decline_boxes.json")
 public:
  QObject* create(const QString&, const QString&) override {
    auto* decliner = new Decliner;
    QCoreApplication::instance()->installEventFilter(decliner);
    return decliner;
  }
};

#include "decline_boxes.moc"
