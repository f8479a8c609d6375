/*
 * Hides a file's name before deletion by renaming it through 26 names filled with one letter each,
 * each built from the original path.
 */
#include "wipe/blur_names.h"

#include "platform/paths.h"
#include "wipe/wipe_disk.h"

namespace qm::wipe {

std::string BlurredName(const std::string& path, int round) {
  if (round < 0 || round >= kRenameRounds) return path;
  std::string blurred = path;
  const char letter = static_cast<char>('A' + round);
  for (size_t i = platform::NameStartAsWritten(path); i < blurred.size(); ++i)
    if (blurred[i] != '.') blurred[i] = letter;
  return blurred;
}

std::string BlurName(CWipeDisk& disk, const std::string& path) {
  std::string current = path;
  for (int round = 0; round < kRenameRounds; ++round) {
    const std::string next = BlurredName(path, round);
    // If a rename fails, the file keeps the last name that worked, and that name is returned.
    if (!disk.Rename(current, next)) break;
    current = next;
  }
  return current;
}

}  // namespace qm::wipe
