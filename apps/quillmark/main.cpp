// quillmark: the desktop program. It hands the file manager's commands to
// the library's dispatcher, which shows the windows; the exit status is the
// dispatcher's result (0 done, 1 nothing to do, 2 wipe declined).
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop_verbs.h"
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
constexpr Verb kVerbs[] = {{"decrypt", 2}, {"wipe", 3}};

constexpr int kUsage = 64;  // EX_USAGE

int Usage(FILE* out) {
  std::fputs("usage: quillmark decrypt FILE...\n"
             "       quillmark wipe FILE...\n"
             "       quillmark menus\n"
             "       quillmark FILE...\n"
             "       quillmark\n",
             out);
  return out == stdout ? 0 : kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")))
    return Usage(stdout);
  if (argc < 2) return qmdesktop::RunDesktopVerb(argc, argv);
  const Verb* verb = nullptr;
  for (const Verb& candidate : kVerbs)
    if (!std::strcmp(argv[1], candidate.name)) verb = &candidate;
  if (int status = verb ? -1 : qmdesktop::RunDesktopVerb(argc, argv); status >= 0) return status;
  if (!verb) {
    std::fprintf(stderr, "quillmark: unknown command '%s'\n", argv[1]);
    return Usage(stderr);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("quillmark");
  QApplication::setQuitOnLastWindowClosed(false);
  qm::ui::InstallQtUi();
  qm::ops::SetExportedPKArchiveQuestions(qm::ui::PKArchiveDialogs(nullptr));

  CStringArray files;
  for (int i = 2; i < argc; ++i) files.emplace_back(argv[i]);
  return Proc(&files, verb->command, nullptr);
}
