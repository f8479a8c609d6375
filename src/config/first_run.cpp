#include "config/first_run.h"

#include <cstring>
#include <memory>
#include <type_traits>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "platform/rz_exception.h"

using namespace qm::platform;

namespace {

using KeyHolder = std::unique_ptr<std::remove_pointer_t<HKEY>, long (*)(HKEY)>;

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
    if (found) CreateKeyRingDefaults();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return found;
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
