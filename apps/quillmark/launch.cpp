#include "launch.h"

#include <cstdio>

#include "config/desktop_menus.h"
#include "config/first_run.h"
#include "operations/file_needs.h"
#include "platform/qmmisc.h"

namespace quillmark {

const char* VerbForFile(const char* path) {
  const qm::ops::FileFacts facts = qm::ops::ExamineFile(path);
  // A public-key archive opens in the archive window whatever its name.
  if (facts.need == qm::ops::FileNeed::PrivateKey) return "open";
  switch (qmmisc::GetFileKind(path)) {
    case qmmisc::kArchiveFile: return "open";
    case qmmisc::kKeyFile: return "key-info";
    case qmmisc::kEncryptedFile: return "decrypt";
    // A renamed encrypted file still decrypts when opened.
    default: return facts.leadIsEntry ? "decrypt" : "encrypt";
  }
}

namespace {

constexpr char kMenusFailed[] = "quillmark: cannot write every file manager's menus\n";

}  // namespace

int UpdateMenus() {
  if (!qm::config::UpdateDesktopMenus()) {
    std::fputs(kMenusFailed, stderr);
    return 1;
  }
  // Thunar reads its custom actions only when it starts.
  std::puts("Menus written. Dolphin and Nautilus show them at the next right click;\n"
            "a running Thunar shows them after a restart (thunar -q ends it).");
  return 0;
}

void FirstStart() {
  // Told once; `quillmark menus` tries again.
  bool written = true;
  if (qm::config::SetUpDesktopOnce(&written) && !written) std::fputs(kMenusFailed, stderr);
}

}  // namespace quillmark
