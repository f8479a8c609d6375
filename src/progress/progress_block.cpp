/*
 * Free helpers that drive the caller's C progress block directly: the range and steps go to its
 * bar window, and the label goes to a dialog control or a label window. PumpAndCheck turns a
 * cleared running flag into a cancel exception.
 */
#include "progress/progress_block.h"

#include "frame/qm_exception.h"
#include "platform/win_types.h"

namespace qm::progress {

void SetRange(QMProgress* block, uint32_t total) {
  if (!block || !block->bar) return;
  block->bar->Send(PBM_SETRANGE32, 0, intptr_t(total));
}

void Step(QMProgress* block, uint32_t amount) {
  if (!block || !block->bar) return;
  block->bar->Send(PBM_DELTAPOS, amount, 0);
}

void ShowLabel(QMProgress* block, const std::string& path) {
  if (!block) return;
  if (block->labelId != 0) {
    if (block->labelDialog) block->labelDialog->SetPathText(int(block->labelId), path);
  } else if (block->label) {
    block->label->Send(WM_SETTEXT, 0, reinterpret_cast<intptr_t>(path.c_str()));
  }
}

void PumpAndCheck(QMProgress* block) {
  if (!block) return;
  if (block->pump) block->pump(block);
  // The flag is read after the pump, so a cancel made during this pump stops the work at once.
  if (block->running == 0) ThrowQM(QM_CANCELED);
}

void Advance(QMProgress* block, uint32_t amount) {
  Step(block, amount);
  PumpAndCheck(block);
}

}  // namespace qm::progress
