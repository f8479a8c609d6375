// quillmark-bench-host: the desktop program's decrypt command with the
// passphrase given by the bench, for timing only; never installed.
//   decrypt FILE...       decrypts through the progress window; the
//                         passphrase comes from QM_BENCH_PASSPHRASE
//   first-window FILE     prints the milliseconds from QM_BENCH_T0_NS
//                         (CLOCK_REALTIME, taken by the script just before
//                         starting this program) until the key question's
//                         first window is shown, or until the question is
//                         asked when it shows none; then exits
#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ui/commands.h"
#include "ui/key_questions.h"
#include "ui/qt_ui_port.h"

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
      std::printf("%.1f window %s\n", MillisecondsSince(std::getenv("QM_BENCH_T0_NS")),
                  qPrintable(widget->metaObject()->className()));
      std::fflush(stdout);
      std::_Exit(0);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: quillmark-bench-host decrypt|first-window FILE...\n", stderr);
    return 64;
  }
  QApplication app(argc, argv);
  qm::ui::InstallQtUi();
  const std::vector<std::string> files(argv + 2, argv + argc);
  if (!std::strcmp(argv[1], "first-window")) {
    FirstShow filter;
    app.installEventFilter(&filter);
    qm::ui::RunDecrypt(files, [](bool keyBased, const std::string& first, qm::ops::KeyMaterial& key) {
      const double asked = MillisecondsSince(std::getenv("QM_BENCH_T0_NS"));
      const bool answered = qm::ui::AskDecryptionKey(nullptr, keyBased, first, key);
      std::printf("%.1f question (no window shown)\n", asked);
      std::fflush(stdout);
      std::_Exit(0);
      return answered;
    });
    return 1;
  }
  const char* passphrase = std::getenv("QM_BENCH_PASSPHRASE");
  if (!passphrase) {
    std::fputs("quillmark-bench-host: set QM_BENCH_PASSPHRASE\n", stderr);
    return 64;
  }
  const qm::ops::Outcome outcome =
      qm::ui::RunDecrypt(files, [passphrase](bool, const std::string&, qm::ops::KeyMaterial& key) {
        key.kind = qm::crypto::KeyKind::Passphrase;
        return key.bytes.Assign(passphrase);
      });
  if (!outcome.Ok()) std::fprintf(stderr, "quillmark-bench-host: %s\n", outcome.Message().c_str());
  return outcome.Ok() ? 0 : 1;
}
