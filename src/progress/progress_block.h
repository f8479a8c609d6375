#pragma once
// The caller-owned progress block and the one set of helpers through which
// every long operation reports progress and learns of cancellation.
#include <cstdint>
#include <string>

#include "platform/window.h"

#include "qmprocs/qmprocs.h"

namespace qm::progress {

// Each helper does nothing when `block` (or the window it needs) is null.
void SetRange(QMProgress* block, uint32_t total);
void Step(QMProgress* block, uint32_t amount);
void ShowLabel(QMProgress* block, const std::string& path);
// Calls the pump callback, then throws code 56 when the running flag is 0.
void PumpAndCheck(QMProgress* block);
// Step followed by PumpAndCheck: what the loops do after each piece.
void Advance(QMProgress* block, uint32_t amount);

}  // namespace qm::progress
