#include "launch.h"

#include <cstdio>
#include <fstream>
#include <string_view>

#include "config/desktop_menus.h"
#include "config/first_run.h"
#include "operations/file_needs.h"
#include "platform/qmmisc.h"
#include "pubkey/armor.h"

namespace quillmark {

namespace {

// As far into a file as the desktop's file-type table lets the marker start.
constexpr size_t kArmorSniff = 256;

// Armored public keys as a person saves them: the begin marker near the
// top of a text, whatever the file is called.
bool LooksArmored(const char* path) {
  char lead[kArmorSniff + sizeof qm::pubkey::kArmorBegin - 1] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(lead, sizeof lead);
  return std::string_view(lead, size_t(in.gcount())).find(qm::pubkey::kArmorBegin) != std::string_view::npos;
}

}  // namespace

const char* VerbForFile(const char* path) {
  const qm::ops::FileFacts facts = qm::ops::ExamineFile(path);
  // A public-key archive opens in the archive window whatever its name.
  if (facts.need == qm::ops::FileNeed::PrivateKey) return "open";
  switch (qmmisc::GetFileKind(path)) {
    case qmmisc::kArchiveFile: return "open";
    case qmmisc::kKeyFile: return "key-info";
    case qmmisc::kEncryptedFile: return "decrypt";
    // A renamed encrypted file still decrypts when opened.
    default:
      if (facts.leadIsEntry) return "decrypt";
      return LooksArmored(path) ? "keys" : "encrypt";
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
