#pragma once
// The names of the product's settings, shared with the main program and the
// shell extension so every program addresses the same values, and the one
// table that gives each value its type and default.
#include <cstdint>
#include <span>

namespace encreg {

extern const char* szEncReg;       // the main settings key
extern const char* szEncRegQuick;  // the Quick Encrypt key

extern const char* szDwWipeIterations;
extern const char* szDwMashIterations;
extern const char* szBRecDirs;
extern const char* szUserAddFolder;
extern const char* szBDefAddFolder;
extern const char* szBWipeOriginal;
extern const char* szBOverwrite;
extern const char* szBCompress;
extern const char* szBObscure;
extern const char* szBRestoreTime;
extern const char* szBHideKey;
extern const char* szBMode;
extern const char* szBEncArc;
extern const char* szBIntoSingle;
extern const char* szBSession;
extern const char* szBFileExists;
extern const char* szKeyFolder;
extern const char* szFilePK;
extern const char* szFileSK;
extern const char* szBShowQMMenu;
extern const char* szBShowQEMenu;

}  // namespace encreg

namespace qmQuickReg {

extern const char* szBNewKey;
extern const char* szBNaming;
extern const char* szBSession;

}  // namespace qmQuickReg

namespace qm::config {

enum class ValueType { Byte, Dword, String };

struct ValueInfo {
  const char* const* variable;  // the exported name-string variable
  ValueType type;
  uint32_t defaultNumber;    // BYTE and DWORD values; texts take theirs from CQMRegistry
  const char* exportedName;  // "encreg::szBCompress"

  const char* Name() const { return *variable; }  // as stored
};

// In the order the settings are listed to users.
std::span<const ValueInfo> MainValues();
std::span<const ValueInfo> QuickValues();

// The entry whose name matches without regard to case, in either table.
const ValueInfo* FindValueInfo(const char* name);
// The same, in one table only.
const ValueInfo* FindValueInfo(std::span<const ValueInfo> table, const char* name);

const char* TypeName(ValueType type);  // "BYTE", "DWORD", "STRING"

// The range the Preferences dialog accepts for a number setting; false for a
// setting it takes in the whole of its type. A value outside its range is
// never stored and is read as the default.
bool AcceptedRange(const char* name, uint32_t* low, uint32_t* high);

}  // namespace qm::config
