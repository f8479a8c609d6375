#pragma once
// Blurring a file's name before it is deleted, so the directory keeps no
// trace of what the file was called.
#include <string>

namespace qm::wipe {

class CWipeDisk;

constexpr int kRenameRounds = 26;

// `path` with every character of its last component except the dots
// replaced by the letter 'A' + round ("report.doc", round 1: "BBBBBB.BBB").
std::string BlurredName(const std::string& path, int round);

// Renames the file through the rounds A to Z, stopping at the first rename
// that fails; returns the name the file ends up with.
std::string BlurName(CWipeDisk& disk, const std::string& path);

}  // namespace qm::wipe
