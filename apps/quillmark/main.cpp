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
#include "ui/preferences.h"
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
             "       quillmark preferences [--page N]   (N: 0-6, the tab to open)\n",
             out);
  return out == stdout ? 0 : kUsage;
}

// `preferences [--page N]`: the page (0-6), -1 for none, or -2 when the
// arguments are wrong.
int PreferencesPage(int argc, char** argv) {
  if (argc == 2) return -1;
  if (argc == 4 && !std::strcmp(argv[2], "--page") && argv[3][0] >= '0' && argv[3][0] <= '6' && !argv[3][1])
    return argv[3][0] - '0';
  return -2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")))
    return Usage(stdout);
  if (argc < 2) return Usage(stderr);
  const bool preferences = !std::strcmp(argv[1], "preferences");
  const int page = preferences ? PreferencesPage(argc, argv) : -1;
  if (page == -2) return Usage(stderr);
  const Verb* verb = nullptr;
  for (const Verb& candidate : kVerbs)
    if (!std::strcmp(argv[1], candidate.name)) verb = &candidate;
  if (!verb && !preferences) {
    std::fprintf(stderr, "quillmark: unknown command '%s'\n", argv[1]);
    return Usage(stderr);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("quillmark");
  QApplication::setQuitOnLastWindowClosed(false);
  qm::ui::InstallQtUi();
  qm::ops::SetExportedPKArchiveQuestions(qm::ui::PKArchiveDialogs(nullptr));

  // Without a page the dispatcher opens the sheet as the file manager does.
  if (preferences && page < 0) return Proc(nullptr, 6, nullptr);
  if (preferences) {
    qm::ui::RunPreferences(nullptr, page);
    return 0;
  }

  CStringArray files;
  for (int i = 2; i < argc; ++i) files.emplace_back(argv[i]);
  return Proc(&files, verb->command, nullptr);
}
