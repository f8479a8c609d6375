/*
 * Implements the registry calls over the documents of RegFile, reading the root's files afresh on
 * every call, so nothing is cached between calls. A handle is a heap RegKey holding its root and a
 * key path, while the two root handles point at static keys. Reads see the writable file, and for
 * file types the installed types with that file laid over them. Every write goes through
 * RegFile::Update, which rereads and changes only the writable file under its lock.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/paths.h"
#include "platform/registry_file.h"

namespace qm::platform {

enum class RegRoot { Classes, CurrentUser };

struct RegKey {
  RegRoot root;
  std::string path;  // below the root, in the case the key was first written
};

}  // namespace qm::platform

namespace {

using qm::platform::RegDocument;
using qm::platform::RegFile;
using qm::platform::RegKey;
using qm::platform::RegRoot;

// Static keys behind the two fixed handles; their empty path stands for the root itself.
RegKey g_classesRoot{RegRoot::Classes, ""};
RegKey g_userRoot{RegRoot::CurrentUser, ""};

}  // namespace

HKEY const HKEY_CLASSES_ROOT = &g_classesRoot;
HKEY const HKEY_CURRENT_USER = &g_userRoot;

namespace qm::platform {

namespace {

constexpr char kClassesRootName[] = "HKEY_CLASSES_ROOT";
constexpr char kUserRootName[] = "HKEY_CURRENT_USER";

std::mutex g_installedMutex;
// Guarded by g_installedMutex, as SetInstalledClassesFile may replace it while another thread
// reads it.
std::string g_installedClasses = QM_CLASSES_FILE;

std::string InstalledClassesFile() {
  std::lock_guard<std::mutex> guard(g_installedMutex);
  return g_installedClasses;
}

const char* RootName(RegRoot root) { return root == RegRoot::Classes ? kClassesRootName : kUserRootName; }

// The file a root's changes go to: the settings file, or the user's overlay
// of the file types. The folder is looked up on every call, so a changed
// environment (tests, a host switching profiles) is followed.
RegFile WritableFile(RegRoot root) {
  // With no folder the RegFile has an empty path: its Load gives an empty document and its Update
  // fails with ERROR_CANTWRITE.
  const std::string folder = ConfigFolder();
  if (folder.empty()) return RegFile("", "", RootName(root));
  const char* name = root == RegRoot::Classes ? "classes.reg" : "registry.reg";
  return RegFile(JoinPath(folder, name), JoinPath(folder, "registry.lock"), RootName(root));
}

// What readers of a root see: for the file types, the installed ones with
// the user's overlay on top.
long LoadView(RegRoot root, RegDocument* doc) {
  // Only the writable file's result is returned; a missing or unparsable installed file leaves
  // just the overlay.
  long rc = WritableFile(root).Load(doc);
  if (root == RegRoot::Classes && rc == ERROR_SUCCESS) {
    RegDocument view(kClassesRootName);
    LoadReadOnlyRegFile(InstalledClassesFile(), &view);
    view.Merge(*doc);
    *doc = std::move(view);
  }
  return rc;
}

std::string JoinKey(const std::string& parent, const std::string& sub) {
  // For example, parent "Software" and sub "Quillmark" give "Software\Quillmark"; an empty side
  // gives the other unchanged.
  if (parent.empty()) return sub;
  return sub.empty() ? parent : parent + "\\" + sub;
}

bool IsValidValueName(const std::string& name) {
  // Refuses any byte below 0x20 and DEL; bytes from 0x80 up pass, since the cast to uint8_t keeps
  // them above 0x20.
  return std::none_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

// Each success hands out a new RegKey, even for an empty subKey, which the caller frees with
// RegCloseKey.
long OpenKey(HKEY parent, const char* subKey, HKEY* result, bool create) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!parent) return ERROR_INVALID_HANDLE;
  const std::string sub = subKey ? subKey : "";
  if (!IsValidKeyPath(sub)) return ERROR_INVALID_PARAMETER;
  std::string path = JoinKey(parent->path, sub), canonical = path;
  // An empty path is the root itself, which needs no lookup, so no file is read.
  if (!path.empty()) {
    RegDocument doc(RootName(parent->root));
    long rc = LoadView(parent->root, &doc);
    if (rc != ERROR_SUCCESS) return rc;
    if (!doc.FindKeyOrParent(path, &canonical)) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      // The lookup is repeated under the exclusive lock, as another process may have added the key
      // since the view was read; if it has, nothing is written.
      rc = WritableFile(parent->root).Update([&](RegDocument& file, bool* changed) {
        *changed = !file.FindKeyOrParent(path, &canonical);
        if (*changed) file.AddKey(path);
        return ERROR_SUCCESS;
      });
      if (rc != ERROR_SUCCESS) return rc;
    }
  }
  *result = new RegKey{parent->root, canonical};
  return ERROR_SUCCESS;
}

bool IsRoot(HKEY key) { return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER; }

}  // namespace

long RegOpenKeyEx(HKEY parent, const char* subKey, HKEY* result) {
  return OpenKey(parent, subKey, result, false);
}

long RegCreateKeyEx(HKEY parent, const char* subKey, HKEY* result) {
  return OpenKey(parent, subKey, result, true);
}

long RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  // Root handles point at the static keys and are left alone.
  if (!IsRoot(key)) delete key;
  return ERROR_SUCCESS;
}

long RegQueryValueEx(HKEY key, const char* name, uint32_t* type, void* data, unsigned long* size) {
  if (!key) return ERROR_INVALID_HANDLE;
  // A buffer without a size could not be checked against the value's length.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  RegDocument doc(RootName(key->root));
  long rc = LoadView(key->root, &doc);
  if (rc != ERROR_SUCCESS) return rc;
  const RegKeyEntry* entry = doc.FindKey(key->path);
  const RegValue* value = entry ? FindValue(*entry, name ? name : "") : nullptr;
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (type) *type = value->type;
  const unsigned long needed = value->data.size();
  // For example, a 10-byte value with *size 4 returns ERROR_MORE_DATA and sets *size to 10.
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed) std::memcpy(data, value->data.data(), needed);
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

long RegSetValueEx(HKEY key, const char* name, uint32_t type, const void* data, unsigned long size) {
  if (!key) return ERROR_INVALID_HANDLE;
  const std::string valueName = name ? name : "";
  // REG_DWORD takes exactly 4 bytes; a null data passes only with size 0, which stores an empty
  // value.
  if ((type != REG_SZ && type != REG_BINARY && type != REG_DWORD) || (type == REG_DWORD && size != 4) ||
      (size && !data) || !IsValidValueName(valueName))
    return ERROR_INVALID_PARAMETER;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const std::vector<uint8_t> newData(bytes, bytes + size);
  // AddKey yields the key's entry in the writable file. A value whose type and bytes already match
  // leaves changed false, so nothing is written, and a replaced value keeps its stored name.
  return WritableFile(key->root).Update([&](RegDocument& doc, bool* changed) {
    RegKeyEntry& entry = doc.AddKey(key->path);
    RegValue* value = FindValue(entry, valueName);
    *changed = !value || value->type != type || value->data != newData;
    if (!value) entry.values.push_back(RegValue{valueName, type, newData});
    else if (*changed) *value = RegValue{value->name, type, newData};
    return ERROR_SUCCESS;
  });
}

long RegDeleteValue(HKEY key, const char* name) {
  if (!key) return ERROR_INVALID_HANDLE;
  const std::string valueName = name ? name : "";
  // Only the writable file is searched, so a value that exists only among the installed types
  // gives ERROR_FILE_NOT_FOUND here.
  long rc = WritableFile(key->root).Update([&](RegDocument& doc, bool* changed) {
    RegKeyEntry* entry = doc.FindKey(key->path);
    RegValue* value = entry ? FindValue(*entry, valueName) : nullptr;
    if (!value) return ERROR_FILE_NOT_FOUND;
    // value points into entry->values, so its distance from data() is the index of the element to
    // erase.
    entry->values.erase(entry->values.begin() + (value - entry->values.data()));
    *changed = true;
    return ERROR_SUCCESS;
  });
  // An installed file type can be overridden by the user but not removed.
  if (rc == ERROR_FILE_NOT_FOUND && key->root == RegRoot::Classes &&
      RegQueryValueEx(key, name, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
    return ERROR_ACCESS_DENIED;
  return rc;
}

std::string SetInstalledClassesFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_installedMutex);
  // Later loads read the new path, since LoadView asks for it on each call.
  return std::exchange(g_installedClasses, path);
}

}  // namespace qm::platform
