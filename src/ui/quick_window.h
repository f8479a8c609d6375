#pragma once
// Quick Encrypt with windows: the run under the tray status, whose Break
// stops it, with the key dialogs asking for an archive's secret.
#include <string>
#include <vector>

#include "operations/outcome.h"
#include "ui/tray_status.h"

namespace qm::ui {

// Runs Quick Encrypt over `paths` with `command` (7-23, or negative) on the
// GUI thread, the tray status shown for the run's length.
ops::Outcome RunQuickEncrypt(const std::vector<std::string>& paths, int command,
                             TrayStatus::Place place = TrayStatus::Place::Auto);

}  // namespace qm::ui
