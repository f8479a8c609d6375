/*
 * BlockSink maps the typed sink onto the C progress block. The free helpers add null checks and
 * use the sink's m_pumping flag to keep Pump from re-entering itself.
 */
#include "progress/sink.h"

#include "frame/qm_exception.h"
#include "platform/win_types.h"
#include "platform/window.h"
#include "qmprocs/qmprocs.h"

namespace qm::progress {

void BlockSink::SetRange(uint64_t total) {
  // The bar takes 32-bit values, so a total of 2^32 or more keeps only its low 32 bits; for
  // example, 0x100000010 becomes 16.
  if (m_block && m_block->bar) m_block->bar->Send(PBM_SETRANGE32, 0, intptr_t(uint32_t(total)));
}

void BlockSink::Step(uint64_t amount) {
  if (m_block && m_block->bar) m_block->bar->Send(PBM_DELTAPOS, uintptr_t(uint32_t(amount)), 0);
}

void BlockSink::ShowLabel(const std::string& text) {
  if (!m_block) return;
  if (m_block->labelId != 0) {
    if (m_block->labelDialog) m_block->labelDialog->SetPathText(int(m_block->labelId), text);
  } else if (m_block->label) {
    m_block->label->Send(WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
  }
}

bool BlockSink::Pump() {
  if (!m_block) return true;
  if (m_block->pump) m_block->pump(m_block);
  return m_block->running != 0;
}

void SetRange(Sink* sink, uint64_t total) {
  if (sink) sink->SetRange(total);
}

void Step(Sink* sink, uint64_t amount) {
  if (sink) sink->Step(amount);
}

void ShowLabel(Sink* sink, const std::string& text) {
  if (sink) sink->ShowLabel(text);
}

bool Pump(Sink* sink) {
  // A nested call while the sink is pumping returns true without pumping. This way an operation
  // started from a host event neither re-enters the host loop nor is cancelled by it.
  if (!sink || sink->m_pumping) return true;
  sink->m_pumping = true;
  bool goOn = false;
  try {
    goOn = sink->Pump();
  } catch (...) {
    // The flag is cleared before rethrowing, so a later Pump after an exception pumps again.
    sink->m_pumping = false;
    throw;
  }
  sink->m_pumping = false;
  return goOn;
}

void PumpAndCheck(Sink* sink) {
  if (!Pump(sink)) ThrowQM(QM_CANCELED);
}

void Advance(Sink* sink, uint64_t amount) {
  Step(sink, amount);
  PumpAndCheck(sink);
}

}  // namespace qm::progress
