#pragma once
// What the numbers of the settings mean, and the values the Preferences
// pages would let a user choose, so that `qm config` shows and takes the
// same as the windows.
#include <cstdint>
#include <string>

namespace qmcli {

// "aes/cbc", "only compressible files", "on", ...; empty for a value that has
// no words of its own (a count, a text) or that is out of its range.
std::string SettingMeaning(const std::string& name, bool quick, uint32_t value);

// The values the Preferences pages allow for a number setting; false (and
// the bounds untouched) for one they leave open.
bool SettingRange(const std::string& name, bool quick, uint32_t* low, uint32_t* high);

}  // namespace qmcli
