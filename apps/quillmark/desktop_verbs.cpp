#include "desktop_verbs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "config/desktop_menus.h"
#include "engine/format/format_constants.h"
#include "platform/file.h"
#include "platform/qmmisc.h"

namespace qmdesktop {

namespace {

// The leading bytes every encrypted file and archive starts with, as the
// desktop's file-type table tests them: a renamed encrypted file still
// decrypts when opened.
bool LooksEncrypted(const char* path) {
  namespace fmt = qm::engine;
  unsigned char lead[fmt::kLeadBytes] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(lead), sizeof lead)) return false;
  const unsigned code = lead[fmt::kOffsetAlgMode];
  return lead[fmt::kOffsetVersion] == fmt::kEntryVersion &&
         (lead[fmt::kOffsetFlags] & ~(fmt::kFlagKeyBased | fmt::kFlagCompress | fmt::kFlagNameWithFolder)) == 0 &&
         code >= 1 && code <= fmt::kMaxAlgModeCode;
}

const char* VerbFor(const char* path) {
  switch (qmmisc::GetFileKind(path)) {
    case qmmisc::kArchiveFile: return "open";
    case qmmisc::kKeyFile: return "key-info";
    case qmmisc::kEncryptedFile: return "decrypt";
    default: return LooksEncrypted(path) ? "decrypt" : "encrypt";
  }
}

// Set for a run this program started with a verb of its choosing, so that a
// verb this build lacks never starts another round (a file named like it).
constexpr char kRerun[] = "QUILLMARK_RERUN";

// Runs this program again with `verb` in front of the rest of the arguments,
// so that each verb stays where it is defined.
int Rerun(int argc, char** argv, const char* verb) {
  ::setenv(kRerun, verb, 1);
  std::vector<char*> args{argv[0], const_cast<char*>(verb)};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv("/proc/self/exe", args.data());
  std::perror("quillmark");
  return 1;
}

}  // namespace

int RunDesktopVerb(int argc, char** argv) {
  if (std::getenv(kRerun)) return -1;
  if (argc < 2) return Rerun(argc, argv, "preferences");
  if (!std::strcmp(argv[1], "menus")) {
    if (argc != 2) return -1;
    if (qm::config::UpdateDesktopMenus()) return 0;
    std::fputs("quillmark: cannot write every file manager's menus\n", stderr);
    return 1;
  }
  if (argv[1][0] != '-' && qm::platform::PathExists(argv[1])) return Rerun(argc, argv, VerbFor(argv[1]));
  return -1;
}

}  // namespace qmdesktop
