#pragma once
// The names of the product's settings, shared with the main program and the
// shell extension so every program addresses the same values, and the one
// table that gives each value its type and default.
#include <cstdint>
#include <span>

#include "platform/api.h"

namespace encreg {

QM_API extern const char* szEncReg;       // the main settings key
QM_API extern const char* szEncRegQuick;  // the Quick Encrypt key

QM_API extern const char* szDwWipeIterations;
QM_API extern const char* szDwMashIterations;
QM_API extern const char* szBRecDirs;
QM_API extern const char* szUserAddFolder;
QM_API extern const char* szBDefAddFolder;
QM_API extern const char* szBWipeOriginal;
QM_API extern const char* szBOverwrite;
QM_API extern const char* szBCompress;
QM_API extern const char* szBObscure;
QM_API extern const char* szBRestoreTime;
QM_API extern const char* szBHideKey;
QM_API extern const char* szBMode;
QM_API extern const char* szBEncArc;
QM_API extern const char* szBIntoSingle;
QM_API extern const char* szBSession;
QM_API extern const char* szBFileExists;
QM_API extern const char* szKeyFolder;
QM_API extern const char* szFilePK;
QM_API extern const char* szFileSK;
QM_API extern const char* szBShowQMMenu;
QM_API extern const char* szBShowQEMenu;

}  // namespace encreg

namespace qmQuickReg {

QM_API extern const char* szBNewKey;
QM_API extern const char* szBNaming;
QM_API extern const char* szBSession;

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
QM_API std::span<const ValueInfo> MainValues();
QM_API std::span<const ValueInfo> QuickValues();

// The entry whose name matches without regard to case, in either table.
QM_API const ValueInfo* FindValueInfo(const char* name);
// The same, in one table only.
QM_API const ValueInfo* FindValueInfo(std::span<const ValueInfo> table, const char* name);

QM_API const char* TypeName(ValueType type);  // "BYTE", "DWORD", "STRING"

// The range the Preferences dialog accepts for a number setting; false for a
// setting it takes in the whole of its type. A value outside its range is
// never stored and is read as the default.
QM_API bool AcceptedRange(const char* name, uint32_t* low, uint32_t* high);

}  // namespace qm::config
