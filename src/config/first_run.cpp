#include "config/first_run.h"

#include <cstring>
#include <memory>
#include <type_traits>

#include "config/desktop_menus.h"
#include "config/qm_registry.h"
#include "config/value_names.h"
#include "platform/file.h"
#include "platform/rz_exception.h"

using namespace qm::platform;

namespace {

using KeyHolder = std::unique_ptr<std::remove_pointer_t<HKEY>, long (*)(HKEY)>;

// Kept in the main settings key once the desktop's set-up ran, like the
// installer's "ft"; no reader of the settings knows it otherwise.
constexpr char kDesktopSetUp[] = "DESKTOP SET UP";

bool HasValue(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, encreg::szEncReg, &key) != ERROR_SUCCESS) return false;
  KeyHolder holder(key, &RegCloseKey);
  return RegQueryValueEx(key, name, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool TakeFirstRunMarker() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, encreg::szEncReg, &key) != ERROR_SUCCESS) return false;
  KeyHolder holder(key, &RegCloseKey);
  // Any value of that name counts, whatever its type or size.
  if (RegQueryValueEx(key, "ft", nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
  RegDeleteValue(key, "ft");
  return true;
}

// Reading the two paths creates their defaults, the "QMKeys" folder and the
// two empty key ring files where they are missing.
void CreateKeyRingDefaults() {
  CQMRegistry settings;
  char path[MAX_PATH];
  for (const char* name : {encreg::szFilePK, encreg::szFileSK}) {
    unsigned long size = sizeof path;
    settings.ReadStringEx(name, path, &size, nullptr);
  }
}

}  // namespace

namespace qm::config {

bool RunFirstRunSetup() {
  bool found = false;
  try {
    found = TakeFirstRunMarker();
    // The shell learns of changed file associations on its own here; there
    // is nothing to tell it.
    if (found) {
      CreateKeyRingDefaults();
      SetUpDesktop();
    }
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return found;
}

std::string EnsureKeyFolder() {
  CRegistry settings(HKEY_CURRENT_USER, encreg::szEncReg);
  char folder[MAX_PATH] = {};
  unsigned long size = sizeof folder;
  if (settings.ReadString(encreg::szKeyFolder, folder, &size, nullptr)) {
    if (folder[0]) return folder;
  } else if (settings.LastError() != ERROR_FILE_NOT_FOUND) {
    return {};
  }
  // Beside the key rings: a folder only its owner may look into, which the
  // key rings' default already made so.
  const std::string keys = KeyRingFolder();
  if (keys.empty() || !platform::FolderExists(keys)) return {};
  const std::string chosen = keys + "/";
  return settings.WriteString(encreg::szKeyFolder, chosen.c_str(), nullptr) ? chosen : std::string();
}

bool SetUpDesktop() {
  EnsureKeyFolder();
  const bool written = UpdateDesktopMenus();
  // Marked even when a menu could not be written: the next start must not
  // bring back what the user has removed meanwhile.
  CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE(kDesktopSetUp, 1, nullptr);
  return written;
}

bool SetUpDesktopOnce(bool* menusWritten) {
  if (HasValue(kDesktopSetUp)) return false;
  const bool written = SetUpDesktop();
  if (menusWritten) *menusWritten = written;
  return true;
}

int CopyKeyFolder(char* buffer, unsigned long* size) {
  if (!size || (!buffer && *size != 0)) return -1;
  CRegistry settings(HKEY_CURRENT_USER, encreg::szEncReg);
  char folder[MAX_PATH];
  unsigned long read = sizeof folder;
  if (!settings.ReadString(encreg::szKeyFolder, folder, &read, nullptr)) return -1;
  if (*size < read) {
    *size = read;
    return 0;
  }
  std::memcpy(buffer, folder, read);
  *size = read;
  return 1;
}

}  // namespace qm::config
