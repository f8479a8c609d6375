/*
 * Maps a setting's name and number to the words the Preferences pages show, and gives the range of
 * values those pages allow. Both public functions read one table, where each entry is matched by
 * name without regard to case and by whether the setting belongs to the quick set. The mode
 * setting has no entry: its meaning is worked out from the number as an algorithm name and a
 * cipher mode.
 */
#include "setting_meanings.h"

#include <strings.h>

#include "config/value_names.h"
#include "crypto/algorithm.h"

namespace qmcli {

namespace {

// name points at the name constant, so the name is read only when a lookup runs; meanings holds
// one entry per value from low up, and a setting given {} has no words for any value.
struct Words {
  const char* const* name;
  bool quick;
  uint32_t low, high;
  const char* meanings[4];  // by value from `low`; null: the value has no words
};

const Words kSettings[] = {
    {&encreg::szDwWipeIterations, false, 1, 99, {}},
    {&encreg::szDwMashIterations, false, 1000, 99999, {}},
    {&encreg::szBCompress, false, 0, 2, {"never", "all files", "only compressible files"}},
    {&encreg::szBFileExists, false, 0, 3,
     {"always overwrite", "overwrite with newer version", "show prompt", "never overwrite"}},
    {&encreg::szBSession, false, 0, 2, {"no session secret", "session key", "session passphrase"}},
    {&encreg::szBDefAddFolder, false, 0, 1, {"current folder", "USER ADD FOLDER"}},
    {&encreg::szBRecDirs, false, 0, 1, {"off", "on"}},
    {&encreg::szBWipeOriginal, false, 0, 1, {"off", "on"}},
    {&encreg::szBOverwrite, false, 0, 1, {"off", "on"}},
    {&encreg::szBObscure, false, 0, 1, {"off", "on"}},
    {&encreg::szBRestoreTime, false, 0, 1, {"off", "on"}},
    {&encreg::szBIntoSingle, false, 0, 1, {"off", "on"}},
    {&encreg::szBShowQMMenu, false, 0, 1, {"off", "on"}},
    {&encreg::szBShowQEMenu, false, 0, 1, {"off", "on"}},
    {&qmQuickReg::szBNewKey, true, 0, 1, {"off", "on"}},
    {&qmQuickReg::szBNaming, true, 0, 1, {"time-based names", "name of original file"}},
    {&qmQuickReg::szBSession, true, 0, 1, {"off", "on"}},
};

// Returns the first entry whose quick flag matches, so a name found in both sets, such as the
// session one, resolves by that flag.
const Words* Find(const std::string& name, bool quick) {
  for (const Words& words : kSettings)
    if (words.quick == quick && ::strcasecmp(*words.name, name.c_str()) == 0) return &words;
  return nullptr;
}

}  // namespace

std::string SettingMeaning(const std::string& name, bool quick, uint32_t value) {
  if (!quick && ::strcasecmp(name.c_str(), encreg::szBMode) == 0) {
    // Four modes per algorithm: value 6 gives algorithm (6-1)/4 = 1 and mode (6-1)%4 = 1, "cbc"; 0
    // and values past the last algorithm give "".
    if (value < 1 || value > 4 * qm::crypto::kAlgorithmCount) return "";
    static constexpr const char* kModes[] = {"ecb", "cbc", "ofb", "cfb"};  // mode ids 1-4
    return std::string(qm::crypto::FindAlgorithm((value - 1) / 4)->cliName) + "/" + kModes[(value - 1) % 4];
  }
  const Words* words = Find(name, quick);
  if (!words || value < words->low || value > words->high) return "";
  const char* meaning = words->meanings[value - words->low];
  return meaning ? meaning : "";
}

// The mode setting has no table entry, so this returns false for it.
bool SettingRange(const std::string& name, bool quick, uint32_t* low, uint32_t* high) {
  const Words* words = Find(name, quick);
  if (!words) return false;
  *low = words->low;
  *high = words->high;
  return true;
}

}  // namespace qmcli
