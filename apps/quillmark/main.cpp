// quillmark: the desktop program. The file manager's commands go to the
// library's dispatcher, which shows the windows, and the exit status is the
// dispatcher's result (0 done, 1 nothing to do, 2 wipe declined); the
// program's own verbs open their window directly.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_verbs.h"
#include "launch.h"
#include "operations/pk_archive_ops.h"
#include "platform/file.h"
#include "qmprocs/qmprocs.h"
#include "ui/key_questions.h"
#include "ui/preferences.h"
#include "ui/qt_ui_port.h"

namespace {

constexpr int kUsage = 64;  // EX_USAGE

// The dispatcher's command `command` over the arguments from `first` on.
int Dispatch(int command, int argc, char** argv, int first = 2) {
  CStringArray files;
  for (int i = first; i < argc; ++i) files.emplace_back(argv[i]);
  return Proc(&files, command, nullptr);
}

// `quick [--to N] FILE...`: command 7 sends the files into the folder of the
// first, command 7 + N to the destination "Quick Item N" (N 1-16, the items
// the dispatcher reaches).
constexpr int kQuick = 7, kLastQuickItem = 16;

int QuickItem(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[2], "--to") != 0) return 0;
  char* end = nullptr;
  const long item = argc > 3 ? std::strtol(argv[3], &end, 10) : 0;
  return end && !*end && item >= 1 && item <= kLastQuickItem ? int(item) : -1;
}

bool QuickArguments(int argc, char** argv) {
  if (QuickItem(argc, argv) >= 0) return true;
  std::fprintf(stderr, "quillmark: --to takes a number from 1 to %d\n", kLastQuickItem);
  return false;
}

int Quick(int argc, char** argv) {
  const int item = QuickItem(argc, argv);
  return Dispatch(kQuick + item, argc, argv, item ? 4 : 2);
}

// `encrypt [--key] FILE...`: command 0 asks for a passphrase, 1 for key material.
int Encrypt(int argc, char** argv) {
  const bool key = argc > 2 && !std::strcmp(argv[2], "--key");
  return Dispatch(key ? 1 : 0, argc, argv, key ? 3 : 2);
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
bool NoneOrOneFile(int argc, char**) { return argc == 2 || argc == 3; }

const Verb kVerbs[] = {
    {"encrypt", "encrypt [--key] FILE...", AnyFiles, Encrypt},
    {"decrypt", "decrypt FILE...", AnyFiles, [](int c, char** v) { return Dispatch(2, c, v); }},
    {"wipe", "wipe FILE...", AnyFiles, [](int c, char** v) { return Dispatch(3, c, v); }},
    {"quick", "quick [--to N] FILE...   (N: 1-16, the destination \"Quick Item N\")", QuickArguments, Quick},
    {"preferences", "preferences [--page N]   (N: 0-6, the tab to open)", PreferencesArguments,
     Preferences},
    {"key-wizard", "key-wizard", NoArguments, [](int, char**) { return quillmark::KeyWizard(); }},
    {"open", "open ARCHIVE", OneFile, [](int, char** v) { return quillmark::OpenArchive(v[2]); }},
    {"key-info", "key-info FILE.qmk", OneFile, [](int, char** v) { return quillmark::KeyInfo(v[2]); }},
    {"keys", "keys [FILE]   (the key manager; FILE: armored public keys to import)", NoneOrOneFile,
     [](int c, char** v) { return quillmark::ManageKeys(c == 3 ? v[2] : ""); }},
    {"menus", "menus   (rewrite the file managers' menus)", NoArguments,
     [](int, char**) { return quillmark::UpdateMenus(); }},
};

const Verb* FindVerb(const char* name) {
  for (const Verb& verb : kVerbs)
    if (!std::strcmp(name, verb.name)) return &verb;
  return nullptr;
}

int Usage(FILE* out) {
  const char* lead = "usage: ";
  for (const Verb& verb : kVerbs) {
    std::fprintf(out, "%squillmark %s\n", lead, verb.usage);
    lead = "       ";
  }
  std::fputs("       quillmark FILE...   (what suits the first file: open an archive, show a key\n"
             "                        file, import armored public keys, decrypt an encrypted\n"
             "                        file, else encrypt)\n"
             "       quillmark   (Preferences)\n",
             out);
  return out == stdout ? 0 : kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")))
    return Usage(stdout);
  // Started from the desktop's menu with nothing to work on: Preferences.
  // Opened with files: the verb that suits the first one, put in front.
  std::vector<char*> args(argv, argv + argc);
  const Verb* verb = nullptr;
  if (argc < 2) {
    verb = FindVerb("preferences");
    args.insert(args.begin() + 1, const_cast<char*>(verb->name));
  } else if (!(verb = FindVerb(argv[1])) && argv[1][0] != '-' && qm::platform::PathExists(argv[1])) {
    verb = FindVerb(quillmark::VerbForFile(argv[1]));
    if (verb) {
      args.insert(args.begin() + 1, const_cast<char*>(verb->name));
      // An archive or a key file is shown on its own, as the first of a
      // selection handed to the dispatcher would be.
      if (verb->argumentsFit == OneFile || verb->argumentsFit == NoneOrOneFile) args.resize(3);
    }
  }
  if (!verb) {
    std::fprintf(stderr, "quillmark: unknown command '%s'\n", argv[1]);
    return Usage(stderr);
  }
  const int count = int(args.size());
  args.push_back(nullptr);
  if (!verb->argumentsFit(count, args.data())) return Usage(stderr);
  // Nothing installs a user's own menus, so the first start on a profile
  // does: after it, the user's removals and the settings decide.
  quillmark::FirstStart();

  QApplication app(argc, argv);
  QApplication::setApplicationName("quillmark");
  QApplication::setQuitOnLastWindowClosed(false);
  qm::ui::InstallQtUi();
  qm::ops::SetExportedPKArchiveQuestions(qm::ui::PKArchiveDialogs(nullptr));
  return verb->run(count, args.data());
}
