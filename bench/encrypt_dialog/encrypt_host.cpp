// quillmark-encrypt-bench-host FILE...: what `quillmark encrypt FILE...`
// does (a Qt host over Proc's command 0), for timing only; never installed.
// Prints the milliseconds from QM_BENCH_T0_NS (CLOCK_REALTIME, taken by the
// script just before starting this program) until the first window is
// shown, with that window's class, and exits.
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "qmprocs/qmprocs.h"

namespace {

double MillisecondsSince(const char* t0) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long double start = std::strtold(t0 ? t0 : "0", nullptr);
  return double((now.tv_sec * 1e9L + now.tv_nsec - start) / 1e6L);
}

class FirstShow : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (event->type() == QEvent::Show && widget && widget->isWindow()) {
      std::printf("%.1f %s\n", MillisecondsSince(std::getenv("QM_BENCH_T0_NS")),
                  qPrintable(widget->metaObject()->className()));
      std::fflush(stdout);
      std::_Exit(0);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: quillmark-encrypt-bench-host FILE...\n", stderr);
    return 64;
  }
  QApplication app(argc, argv);
  FirstShow filter;
  app.installEventFilter(&filter);
  const CStringArray files(argv + 1, argv + argc);
  Proc(&files, 0, nullptr);
  return 1;
}
