#include "ui/help_pages.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace qm::ui {
namespace {

namespace fs = std::filesystem;

// Beside an installed windows library (<prefix>/lib/...) the pages sit in
// <prefix>/share/quillmark/help, so a moved install still finds its own.
fs::path BesideLibrary() {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&HelpPageFile), &self) || !self.dli_fname) return {};
  fs::path folder = fs::path(self.dli_fname).parent_path();
  // lib/, lib/<multiarch>/ or lib/<multiarch>/<subfolder>/ below the prefix.
  for (int up = 0; up < 3 && folder.has_relative_path(); ++up, folder = folder.parent_path()) {
    const fs::path candidate = folder.parent_path() / "share/quillmark/help";
    std::error_code error;
    if (fs::is_directory(candidate, error)) return candidate;
  }
  return {};
}

}  // namespace

std::string HelpPageFile(const std::string& page) {
  const fs::path relative = fs::path(page).relative_path();
  if (relative.empty()) return {};
  // A page name never climbs out of the help folder.
  for (const auto& part : relative)
    if (part == "..") return {};
  const std::vector<fs::path> folders = {BesideLibrary(), QM_HELP_INSTALLED, QM_HELP_SOURCE};
  for (const fs::path& folder : folders) {
    if (folder.empty()) continue;
    std::error_code error;
    const fs::path file = folder / relative;
    if (fs::is_regular_file(file, error)) return file.string();
  }
  return {};
}

}  // namespace qm::ui
