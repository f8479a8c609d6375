#include "config/value_names.h"

#include <strings.h>

#include <array>

namespace encreg {

const char* szEncReg = "Software\\Tallowin Works\\Encryption";
const char* szEncRegQuick = "Software\\Tallowin Works\\Encryption\\Quick Encrypt";

const char* szDwWipeIterations = "WIPE ITERATIONS";
const char* szDwMashIterations = "MASH ITERATIONS";
const char* szBRecDirs = "RECURSIVE DIRECTORIES";
const char* szUserAddFolder = "USER ADD FOLDER";
const char* szBDefAddFolder = "DEFAULT ADD FOLDER";
const char* szBWipeOriginal = "WIPE";
const char* szBOverwrite = "OVERWRITE";
const char* szBCompress = "COMPRESS";
const char* szBObscure = "OBSCURE";
const char* szBRestoreTime = "RESTORE FILE TIME";
const char* szBHideKey = "HIDE KEY";
const char* szBMode = "MODE";
const char* szBEncArc = "ENCRYPT ARCHIVE";
const char* szBIntoSingle = "CREATE ARCHIVE";
const char* szBSession = "SESSION";
const char* szBFileExists = "FILE EXISTS";
const char* szKeyFolder = "KEY FOLDER";
const char* szFilePK = "PUBLIC KEYS FILE";
const char* szFileSK = "PRIVATE KEYS FILE";
const char* szBShowQMMenu = "SHOW QM MENU";
const char* szBShowQEMenu = "SHOW QE MENU";

}  // namespace encreg

namespace qmQuickReg {

const char* szBNewKey = "NEW KEY";
const char* szBNaming = "NAMING";
const char* szBSession = "USE SESSION KEY";

}  // namespace qmQuickReg

namespace qm::config {

namespace {

using enum ValueType;

// Each row names its exported variable once; the stored text is the
// variable's and the exported name its spelling.
#define QM_VALUE(ns, variable, type, number) ValueInfo{&ns::variable, type, number, #ns "::" #variable}

constexpr std::array kMain{
    QM_VALUE(encreg, szDwWipeIterations, Dword, 3),
    QM_VALUE(encreg, szDwMashIterations, Dword, 1000),
    QM_VALUE(encreg, szBRecDirs, Byte, 1),
    QM_VALUE(encreg, szUserAddFolder, String, 0),
    QM_VALUE(encreg, szBDefAddFolder, Byte, 0),
    QM_VALUE(encreg, szBWipeOriginal, Byte, 0),
    // A file whose name is taken is asked about first: replacing it without
    // a word is a choice the user makes, never one a new profile makes.
    QM_VALUE(encreg, szBOverwrite, Byte, 0),
    QM_VALUE(encreg, szBCompress, Byte, 2),
    QM_VALUE(encreg, szBObscure, Byte, 1),
    QM_VALUE(encreg, szBRestoreTime, Byte, 1),
    QM_VALUE(encreg, szBHideKey, Byte, 0),
    // Cipher block chaining: where one key and IV cover several files or
    // entries (a key file, an archive) it shows only which ones begin with
    // the same blocks, where output feedback would give away their contents.
    QM_VALUE(encreg, szBMode, Byte, 2),
    QM_VALUE(encreg, szBEncArc, Byte, 1),
    QM_VALUE(encreg, szBIntoSingle, Byte, 1),
    QM_VALUE(encreg, szBSession, Byte, 0),
    QM_VALUE(encreg, szBFileExists, Byte, 1),
    QM_VALUE(encreg, szKeyFolder, String, 0),
    QM_VALUE(encreg, szFilePK, String, 0),
    QM_VALUE(encreg, szFileSK, String, 0),
    QM_VALUE(encreg, szBShowQMMenu, Byte, 1),
    QM_VALUE(encreg, szBShowQEMenu, Byte, 0),
};

constexpr std::array kQuick{
    QM_VALUE(qmQuickReg, szBNewKey, Byte, 0),
    QM_VALUE(qmQuickReg, szBNaming, Byte, 0),
    QM_VALUE(qmQuickReg, szBSession, Byte, 0),
};

#undef QM_VALUE

}  // namespace

std::span<const ValueInfo> MainValues() { return kMain; }
std::span<const ValueInfo> QuickValues() { return kQuick; }

const ValueInfo* FindValueInfo(std::span<const ValueInfo> table, const char* name) {
  if (!name) return nullptr;
  for (const ValueInfo& info : table)
    if (::strcasecmp(info.Name(), name) == 0) return &info;
  return nullptr;
}

const ValueInfo* FindValueInfo(const char* name) {
  const ValueInfo* info = FindValueInfo(MainValues(), name);
  return info ? info : FindValueInfo(QuickValues(), name);
}

const char* TypeName(ValueType type) {
  switch (type) {
    case Byte: return "BYTE";
    case Dword: return "DWORD";
    case String: return "STRING";
  }
  return "";
}

bool AcceptedRange(const char* name, uint32_t* low, uint32_t* high) {
  struct Range {
    const char* const* variable;
    uint32_t low, high;
  };
  // Zero wipe passes would delete a file without overwriting it, and few
  // gathering rounds would leave new keys short of the system's state.
  static const Range kRanges[] = {
      {&encreg::szDwWipeIterations, 1, 99},
      {&encreg::szDwMashIterations, 1000, 99999},
  };
  if (!name) return false;
  for (const Range& range : kRanges) {
    if (::strcasecmp(*range.variable, name) != 0) continue;
    if (low) *low = range.low;
    if (high) *high = range.high;
    return true;
  }
  return false;
}

}  // namespace qm::config
