// quillmark: the desktop program. It hands the file manager's commands to
// the library's dispatcher, which shows the windows; the exit status is the
// dispatcher's result (0 done, 1 nothing to do, 2 wipe declined).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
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
constexpr Verb kVerbs[] = {{"decrypt", 2}, {"wipe", 3}, {"quick", 7}};
// quick --to N: the destination "Quick Item N", command 7 + N.
constexpr int kLastQuickItem = 16;

constexpr int kUsage = 64;  // EX_USAGE

int Usage(FILE* out) {
  std::fputs("usage: quillmark decrypt FILE...\n"
             "       quillmark wipe FILE...\n"
             "       quillmark quick [--to N] FILE...\n",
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

  int command = verb->command;
  int first = 2;
  if (command == 7 && argc > 2 && !std::strcmp(argv[2], "--to")) {
    char* end = nullptr;
    long item = argc > 3 ? std::strtol(argv[3], &end, 10) : 0;
    if (end && *end) item = 0;
    if (item < 1 || item > kLastQuickItem) {
      std::fprintf(stderr, "quillmark: --to takes a number from 1 to %d\n", kLastQuickItem);
      return Usage(stderr);
    }
    command += int(item);
    first = 4;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("quillmark");
  QApplication::setQuitOnLastWindowClosed(false);
  qm::ui::InstallQtUi();
  qm::ops::SetExportedPKArchiveQuestions(qm::ui::PKArchiveDialogs(nullptr));

  CStringArray files;
  for (int i = first; i < argc; ++i) files.emplace_back(argv[i]);
  return Proc(&files, command, nullptr);
}
