// quillmark: the desktop program. The file manager's commands go to the
// library's dispatcher, which shows the windows, and the exit status is the
// dispatcher's result (0 done, 1 nothing to do, 2 wipe declined); the
// program's own verbs open their window directly.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop_verbs.h"
#include "operations/pk_archive_ops.h"
#include "qmprocs/qmprocs.h"
#include "ui/key_questions.h"
#include "ui/preferences.h"
#include "ui/qt_ui_port.h"

namespace {

constexpr int kUsage = 64;  // EX_USAGE

// The dispatcher's command `command` over the files after the verb.
int Dispatch(int command, int argc, char** argv) {
  CStringArray files;
  for (int i = 2; i < argc; ++i) files.emplace_back(argv[i]);
  return Proc(&files, command, nullptr);
}

// `preferences [--page N]`: without a page the dispatcher opens the sheet as
// the file manager does.
int Preferences(int argc, char** argv) {
  if (argc == 2) return Proc(nullptr, 6, nullptr);
  qm::ui::RunPreferences(nullptr, argv[3][0] - '0');
  return 0;
}

bool PreferencesArguments(int argc, char** argv) {
  return argc == 2 || (argc == 4 && !std::strcmp(argv[2], "--page") && argv[3][0] >= '0' &&
                       argv[3][0] <= '6' && !argv[3][1]);
}

struct Verb {
  const char* name;
  const char* usage;
  bool (*argumentsFit)(int argc, char** argv);
  int (*run)(int argc, char** argv);
};

bool AnyFiles(int argc, char**) { return argc >= 2; }
bool OneFile(int argc, char**) { return argc == 3; }
bool NoArguments(int argc, char**) { return argc == 2; }

const Verb kVerbs[] = {
    {"decrypt", "decrypt FILE...", AnyFiles, [](int c, char** v) { return Dispatch(2, c, v); }},
    {"wipe", "wipe FILE...", AnyFiles, [](int c, char** v) { return Dispatch(3, c, v); }},
    {"preferences", "preferences [--page N]   (N: 0-6, the tab to open)", PreferencesArguments,
     Preferences},
    {"key-wizard", "key-wizard", NoArguments, [](int, char**) { return quillmark::KeyWizard(); }},
    {"open", "open ARCHIVE", OneFile, [](int, char** v) { return quillmark::OpenArchive(v[2]); }},
    {"key-info", "key-info FILE.qmk", OneFile, [](int, char** v) { return quillmark::KeyInfo(v[2]); }},
};

int Usage(FILE* out) {
  const char* lead = "usage: ";
  for (const Verb& verb : kVerbs) {
    std::fprintf(out, "%squillmark %s\n", lead, verb.usage);
    lead = "       ";
  }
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
  if (!verb->argumentsFit(argc, argv)) return Usage(stderr);

  QApplication app(argc, argv);
  QApplication::setApplicationName("quillmark");
  QApplication::setQuitOnLastWindowClosed(false);
  qm::ui::InstallQtUi();
  qm::ops::SetExportedPKArchiveQuestions(qm::ui::PKArchiveDialogs(nullptr));
  return verb->run(argc, argv);
}
