#include "config/desktop_menus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/temp_output.h"

namespace qm::config {

namespace {

namespace fs = std::filesystem;

// Written into every file we make, so that a later run removes only files of
// ours from the shared folders.
constexpr char kMarker[] = "Written by quillmark; rewritten when its settings change.";
// The package's own copy carries another line, so it never passes for a
// user's file of ours.
constexpr char kSystemMarker[] =
    "Installed with quillmark for every user; a user's own quillmark.desktop in "
    "~/.local/share/kio/servicemenus, written from their settings, takes its place.";
constexpr char kProgram[] = "quillmark";
constexpr char kMainMenu[] = "Quillmark";
constexpr char kQuickMenu[] = "Quickly encrypt to...";
constexpr char kThisFolder[] = "This folder";
// The dispatcher takes commands below 24, the last destination it reaches
// being command 23.
constexpr int kReachableItems = 16;
// Destinations are read into 260 bytes, as everywhere else.
constexpr unsigned long kItemBuffer = 260;
// Our Thunar actions are told from the user's by this start of their id.
constexpr char kThunarIdPrefix[] = "quillmark-";

struct Action {
  std::string id;         // Dolphin's action name and Thunar's id suffix
  std::string name;       // as the menu shows it
  std::string arguments;  // after the program, before the files
  bool takesFiles;
};

std::vector<Action> MainActions() {
  return {{"encrypt", "Encrypt", "encrypt", true},
          {"encryptKey", "Encrypt with key", "encrypt --key", true},
          {"decrypt", "Decrypt", "decrypt", true},
          {"wipe", "Wipe", "wipe", true},
          {"preferences", "Preferences", "preferences", false}};
}

std::string QuickArguments(int item) {
  return item == 0 ? "quick" : "quick --to " + std::to_string(item);
}

std::string QuickId(int item) { return "quick" + std::to_string(item); }

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// ---- Writing files ----

bool WriteWhole(const std::string& path, const std::string& text, bool executable) {
  if (!platform::CreateFolders(platform::FolderPart(path))) return false;
  platform::TempOutput out(path);
  if (!out.IsOpen() || !out.File().WriteExact(text.data(), text.size()) || !out.Commit()) return false;
  if (!executable) return true;
  // Executable wherever it is readable: the file managers run these only so.
  const unsigned mode = platform::NewFileMode();
  return ::chmod(path.c_str(), mode | ((mode & 0444) >> 2)) == 0;
}

std::string ReadWhole(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  *ok = in.good() || in.eof();
  return text.str();
}

bool IsOurs(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(file, error))) return false;
  bool ok = false;
  return ReadWhole(file.string(), &ok).find(kMarker) != std::string::npos && ok;
}

// Removes the files of ours in `folder` that are not in `keep`, and the
// folder itself once it is empty.
void RemoveStale(const std::string& folder, const std::set<std::string>& keep) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!keep.count(entry.path().filename().string()) && IsOurs(entry.path())) fs::remove(entry.path(), error);
  }
  if (keep.empty()) fs::remove(folder, error);  // only when empty
}

// ---- Dolphin ----

// A desktop-entry string value: one line, its backslashes and the control
// characters escaped.
std::string EntryString(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

constexpr char kDolphinMain[] = "quillmark.desktop";
constexpr char kDolphinQuick[] = "quillmark-quick.desktop";

std::string DolphinHeader() {
  return "[Desktop Entry]\nType=Service\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
         "MimeType=all/allfiles;application/octet-stream;inode/directory;\n";
}

// The submenu without the line that marks the file as ours.
std::string DolphinEntry(const char* submenu, const std::vector<Action>& actions) {
  std::string text = DolphinHeader() + "X-KDE-Submenu=" + EntryString(submenu) + "\nIcon=quillmark\nActions=";
  for (const Action& action : actions) text += action.id + ";";
  text += "\n";
  for (const Action& action : actions) {
    // An action without a file field is started once per selected file;
    // one that takes none still takes them all, in arguments a fixed
    // command line never reads.
    const std::string command = std::string(kProgram) + " " + action.arguments;
    text += "\n[Desktop Action " + action.id + "]\nName=" + EntryString(action.name) +
            "\nIcon=quillmark\nExec=" + (action.takesFiles ? command : "sh -c \"exec " + command + "\" sh") +
            " %F\n";
  }
  return text;
}

std::string DolphinMenu(const char* submenu, const std::vector<Action>& actions) {
  return std::string("# ") + kMarker + "\n" + DolphinEntry(submenu, actions);
}

// Dolphin takes a service menu's file from the first data folder that has
// one of that name, the user's before the system's, and leaves out a menu
// without actions: such a file of ours hides the one the package installs.
std::string DolphinHidingMenu() {
  return std::string("# ") + kMarker + "\n" + DolphinHeader() + "Actions=\n";
}

bool SystemHasDolphinMenu(const char* file) {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(list, dir, ':');) {
    if (!dir.empty() && dir.front() == '/' && platform::FileExists(dir + "/kio/servicemenus/" + file)) return true;
  }
  return false;
}

// ---- Nautilus ----

// Nautilus names the selected files relative to the folder it runs the
// script in; made absolute, a name that starts with '-' cannot pass for an
// option.
std::string NautilusScript(const std::string& arguments, bool takesFiles) {
  std::string text = std::string("#!/bin/sh\n# ") + kMarker + "\n";
  if (takesFiles) {
    text += "for f do\n  case $f in /*) ;; *) f=$PWD/$f ;; esac\n  set -- \"$@\" \"$f\"\n  shift\ndone\n";
  }
  return text + "exec " + kProgram + " " + arguments + (takesFiles ? " \"$@\"" : "") + "\n";
}

// A script's name is its menu label, so it must be a file name: the
// destination's last part, told apart from its namesakes by a number.
std::string ScriptName(const QuickMenuItem& item, std::set<std::string>& taken) {
  std::string name = item.label;
  if (item.item != 0) {
    std::string path = item.label;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    name = platform::FileNamePart(path);
  }
  if (name.empty() || name == "/" || name.front() == '.') name = "Destination " + std::to_string(item.item);
  std::string unique = name;
  for (int n = 2; taken.count(unique); ++n) unique = name + " (" + std::to_string(n) + ")";
  taken.insert(unique);
  return unique;
}

bool WriteNautilusFolder(const std::string& folder, const std::vector<Action>& scripts) {
  bool ok = true;
  std::set<std::string> names;
  for (const Action& script : scripts) {
    ok = WriteWhole(platform::JoinPath(folder, script.name), NautilusScript(script.arguments, script.takesFiles), true) &&
         ok;
    names.insert(script.name);
  }
  RemoveStale(folder, names);
  return ok;
}

// ---- Thunar ----

std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ThunarAction(const std::string& id, const std::string& name, const char* submenu,
                         const std::string& arguments, bool takesFiles) {
  return "<action>\n\t<icon>quillmark</icon>\n\t<name>" + XmlText(name) + "</name>\n\t<submenu>" +
         XmlText(submenu) + "</submenu>\n\t<unique-id>" + kThunarIdPrefix + id + "</unique-id>\n\t<command>" +
         kProgram + " " + arguments + (takesFiles ? " %F" : "") + "</command>\n\t<description>" + kMarker +
         "</description>\n\t<range>*</range>\n\t<patterns>*</patterns>\n\t<directories/>\n\t<audio-files/>\n"
         "\t<image-files/>\n\t<other-files/>\n\t<text-files/>\n\t<video-files/>\n</action>\n";
}

// The system's actions, which Thunar shows until the user has a file of
// their own: a new file starts from them so that none of them goes missing.
std::string ThunarStartingFile() {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::stringstream list(dirs && *dirs ? dirs : "/etc/xdg");
  for (std::string dir; std::getline(list, dir, ':');) {
    if (dir.empty() || dir.front() != '/') continue;
    bool ok = false;
    const std::string text = ReadWhole(dir + "/Thunar/uca.xml", &ok);
    std::string merged;
    if (ok && MergeThunarActions(text, "", &merged)) return text;
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
}

bool WriteThunar(const std::string& ours) {
  const std::string config = platform::UserConfigHome();
  if (config.empty()) return false;
  const std::string path = config + "/Thunar/uca.xml";
  std::string existing;
  if (platform::PathExists(path)) {
    bool ok = false;
    existing = ReadWhole(path, &ok);
    if (!ok) return false;
  } else {
    if (ours.empty()) return true;  // nothing of ours to take away
    existing = ThunarStartingFile();
  }
  std::string merged;
  if (!MergeThunarActions(existing, ours, &merged)) return false;
  return merged == existing || WriteWhole(path, merged, false);
}

size_t LineStart(const std::string& text, size_t pos) {
  size_t start = pos;
  while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
  return start == 0 || text[start - 1] == '\n' ? start : pos;
}

}  // namespace

bool MergeThunarActions(const std::string& existing, const std::string& ours, std::string* merged) {
  const size_t close = existing.rfind("</actions>");
  if (close == std::string::npos) return false;
  const size_t insertAt = LineStart(existing, close);
  std::string out;
  size_t copied = 0;
  for (size_t open = existing.find("<action>"); open != std::string::npos && open < insertAt;
       open = existing.find("<action>", open + 1)) {
    const size_t end = existing.find("</action>", open);
    if (end == std::string::npos || end > insertAt) break;
    const size_t after = end + std::strlen("</action>");
    const std::string block = existing.substr(open, after - open);
    if (block.find(std::string("<unique-id>") + kThunarIdPrefix) == std::string::npos) continue;
    size_t from = LineStart(existing, open);
    if (from < copied) from = open;
    size_t to = after;
    while (to < existing.size() && (existing[to] == ' ' || existing[to] == '\t')) ++to;
    if (to < existing.size() && existing[to] == '\n') ++to;
    else to = after;
    out.append(existing, copied, from - copied);
    copied = to;
    open = after - 1;
  }
  out.append(existing, copied, insertAt - copied);
  out += ours;
  out.append(existing, insertAt, std::string::npos);
  *merged = std::move(out);
  return true;
}

DesktopMenus ReadDesktopMenus() {
  DesktopMenus menus;
  CQMRegistry settings;
  unsigned char value = 0;
  menus.showMain = settings.ReadBYTEEx(encreg::szBShowQMMenu, &value, nullptr)
                       ? value != 0
                       : CQMRegistry::GetDefaultBYTEValue(encreg::szBShowQMMenu) != 0;
  menus.showQuick = settings.ReadBYTEEx(encreg::szBShowQEMenu, &value, nullptr)
                        ? value != 0
                        : CQMRegistry::GetDefaultBYTEValue(encreg::szBShowQEMenu) != 0;
  if (!menus.showQuick) return menus;

  menus.quick.push_back({0, kThisFolder});
  CRegistry quick(HKEY_CURRENT_USER, encreg::szEncRegQuick);
  for (int item = 1; item <= kReachableItems; ++item) {
    char buffer[kItemBuffer] = {};
    unsigned long size = sizeof buffer;
    const std::string name = "Quick Item " + std::to_string(item);
    if (!quick.ReadString(name.c_str(), buffer, &size, nullptr) || std::strlen(buffer) < 2) break;
    std::string path = buffer;
    if (path.back() == '\\') path.back() = '/';
    if (path.back() == '/' || EndsWithNoCase(path, ".qma")) menus.quick.push_back({item, path});
  }
  return menus;
}

bool WriteDesktopMenus(const DesktopMenus& menus) {
  const std::string data = platform::UserDataHome();
  if (data.empty()) return false;
  bool ok = true;

  std::vector<Action> quickActions;
  for (const QuickMenuItem& item : menus.quick)
    quickActions.push_back({QuickId(item.item), item.label, QuickArguments(item.item), true});

  // Dolphin: one service menu file per submenu.
  const std::string dolphin = data + "/kio/servicemenus";
  std::set<std::string> dolphinFiles;
  if (menus.showMain) {
    ok = WriteWhole(dolphin + "/" + kDolphinMain, DolphinMenu(kMainMenu, MainActions()), true) && ok;
    dolphinFiles.insert(kDolphinMain);
  } else if (SystemHasDolphinMenu(kDolphinMain)) {
    ok = WriteWhole(dolphin + "/" + kDolphinMain, DolphinHidingMenu(), true) && ok;
    dolphinFiles.insert(kDolphinMain);
  }
  if (menus.showQuick) {
    ok = WriteWhole(dolphin + "/" + kDolphinQuick, DolphinMenu(kQuickMenu, quickActions), true) && ok;
    dolphinFiles.insert(kDolphinQuick);
  }
  std::error_code error;
  for (const char* file : {kDolphinMain, kDolphinQuick}) {
    if (!dolphinFiles.count(file) && IsOurs(dolphin + "/" + file)) fs::remove(dolphin + "/" + file, error);
  }

  // Nautilus: a folder of scripts per submenu, under its "Scripts" menu.
  const std::string nautilus = data + "/nautilus/scripts";
  std::vector<Action> quickScripts;
  std::set<std::string> taken;
  for (size_t i = 0; i < quickActions.size(); ++i) {
    quickScripts.push_back(quickActions[i]);
    quickScripts.back().name = ScriptName(menus.quick[i], taken);
  }
  ok = WriteNautilusFolder(nautilus + "/" + kMainMenu, menus.showMain ? MainActions() : std::vector<Action>()) && ok;
  ok = WriteNautilusFolder(nautilus + "/" + kQuickMenu, menus.showQuick ? quickScripts : std::vector<Action>()) && ok;

  // Thunar: our actions in the user's action file, beside theirs.
  std::string thunar;
  if (menus.showMain) {
    for (const Action& action : MainActions())
      thunar += ThunarAction(action.id, action.name, kMainMenu, action.arguments, action.takesFiles);
  }
  if (menus.showQuick) {
    for (const Action& action : quickActions)
      thunar += ThunarAction(action.id, action.name, kQuickMenu, action.arguments, true);
  }
  ok = WriteThunar(thunar) && ok;
  return ok;
}

bool UpdateDesktopMenus() { return WriteDesktopMenus(ReadDesktopMenus()); }

std::string SystemDolphinMenu() {
  return std::string("# ") + kSystemMarker + "\n" + DolphinEntry(kMainMenu, MainActions());
}

}  // namespace qm::config
