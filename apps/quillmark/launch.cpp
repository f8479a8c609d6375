#include "launch.h"

#include <cstdio>
#include <fstream>

#include "config/desktop_menus.h"
#include "engine/format/format_constants.h"
#include "operations/file_needs.h"
#include "platform/file.h"
#include "platform/qmmisc.h"

namespace quillmark {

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

}  // namespace

const char* VerbForFile(const char* path) {
  // A public-key archive opens in the archive window whatever its name.
  if (qm::ops::ExamineFile(path).need == qm::ops::FileNeed::PrivateKey) return "open";
  switch (qmmisc::GetFileKind(path)) {
    case qmmisc::kArchiveFile: return "open";
    case qmmisc::kKeyFile: return "key-info";
    case qmmisc::kEncryptedFile: return "decrypt";
    default: return LooksEncrypted(path) ? "decrypt" : "encrypt";
  }
}

int UpdateMenus() {
  if (qm::config::UpdateDesktopMenus()) return 0;
  std::fputs("quillmark: cannot write every file manager's menus\n", stderr);
  return 1;
}

}  // namespace quillmark
