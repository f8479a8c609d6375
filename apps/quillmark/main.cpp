// quillmark: the desktop program. It hands the file manager's commands to
// the library's dispatcher, which shows the windows; the exit status is the
// dispatcher's result (0 done, 1 nothing to do, 2 wipe declined).
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "operations/pk_archive_ops.h"
#include "qmprocs/qmprocs.h"
#include "ui/key_questions.h"
#include "ui/qt_ui_port.h"

namespace {

// Commands as the dispatcher numbers them.
struct Verb {
  const char* name;
  int command;
};
constexpr Verb kVerbs[] = {{"encrypt", 0}, {"decrypt", 2}, {"wipe", 3}};
// `encrypt --key` takes key material instead of a passphrase.
constexpr char kKeyOption[] = "--key";

constexpr int kUsage = 64;  // EX_USAGE

int Usage(FILE* out) {
  std::fputs("usage: quillmark encrypt [--key] FILE...\n"
             "       quillmark decrypt FILE...\n"
             "       quillmark wipe FILE...\n",
             out);
  return out == stdout ? 0 : kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")))
    return Usage(stdout);
  if (argc < 2) return Usage(stderr);
  const Verb* verb = nullptr;
  for (const Verb& candidate : kVerbs)
    if (!std::strcmp(argv[1], candidate.name)) verb = &candidate;
  if (!verb) {
    std::fprintf(stderr, "quillmark: unknown command '%s'\n", argv[1]);
    return Usage(stderr);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("quillmark");
  QApplication::setQuitOnLastWindowClosed(false);
  qm::ui::InstallQtUi();
  qm::ops::SetExportedPKArchiveQuestions(qm::ui::PKArchiveDialogs(nullptr));

  int command = verb->command;
  int first = 2;
  if (command == 0 && argc > 2 && !std::strcmp(argv[2], kKeyOption)) {
    command = 1;
    ++first;
  }
  CStringArray files;
  for (int i = first; i < argc; ++i) files.emplace_back(argv[i]);
  return Proc(&files, command, nullptr);
}
