#pragma once
// The file managers' context menus: the "Quillmark" submenu (encrypt, encrypt
// with key, decrypt, wipe, Preferences) and the "Quickly encrypt to..."
// submenu of the Quick Encrypt destinations, written as the user's own files
// for Dolphin (a service menu), Nautilus (scripts) and Thunar (custom
// actions). "SHOW QM MENU" and "SHOW QE MENU" decide which are there. Every
// action runs `quillmark` with the selected files as separate arguments;
// nothing the user chose passes through a shell.
#include <string>
#include <vector>

#include "platform/api.h"

namespace qm::config {

// One row of "Quickly encrypt to...". `item` 0 is the folder of the first
// selected file (quillmark quick), N the value "Quick Item N" (quillmark
// quick --to N).
struct QuickMenuItem {
  int item = 0;
  std::string label;
};

struct DesktopMenus {
  bool showMain = false;
  bool showQuick = false;
  std::vector<QuickMenuItem> quick;
};

// What the settings ask for. Destinations are read as the Destinations
// dialog loads them: up to the first value that is missing or shorter than
// two bytes, showing only archives (".qma") and folders (a trailing '/' or
// '\\'); only the first 16 can be reached through the dispatcher.
DesktopMenus ReadDesktopMenus();

// Rewrites the menus of all three file managers from the settings, each file
// replaced whole or not at all; menus the settings turn off are removed. In
// Thunar's action file only our own actions change. True when every file
// could be written.
QM_API bool UpdateDesktopMenus();

// The same for a given set of menus. When the "Quillmark" submenu is off
// while the package's Dolphin menu is installed, the user's file of that
// name is left without actions, which hides the package's.
bool WriteDesktopMenus(const DesktopMenus& menus);

// The Dolphin service menu the package installs for every user (the
// "Quillmark" submenu, as the settings' defaults show it): users who never
// started quillmark see it; a user's own file of the same name, written from
// their settings, replaces it.
std::string SystemDolphinMenu();

// Thunar's action file `existing` with our actions replaced by `ours` (whole
// <action> elements; empty to remove them), everything else kept byte for
// byte. False, leaving `merged` alone, when `existing` has no </actions>.
bool MergeThunarActions(const std::string& existing, const std::string& ours, std::string* merged);

}  // namespace qm::config
