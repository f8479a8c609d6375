#pragma once
// The typed progress sink: how every long operation inside the library
// reports how far it got and learns that the user wants it to stop. The C
// progress block of the exports is one implementation (BlockSink); the
// command line's bar and the windows are others.
//
// Threads: an operation calls its sink only on the thread that runs the
// operation, and never from its helper threads. A host whose Pump() lets its
// event loop run may see a second operation start from an event; the sink
// helpers below do not pump a sink that is already pumping.
#include <cstdint>
#include <string>

#include "platform/api.h"

struct QMProgress;

namespace qm::progress {

class Sink {
 public:
  virtual ~Sink() = default;
  // The amount of work of the current phase (bytes, as a rule).
  virtual void SetRange(uint64_t total) = 0;
  virtual void Step(uint64_t amount) = 0;
  // The path or text that says what is being worked on.
  virtual void ShowLabel(const std::string& text) = 0;
  // Lets the host handle its events; false once the user asked to stop.
  virtual bool Pump() = 0;

 private:
  friend bool Pump(Sink* sink);
  bool m_pumping = false;
};

// The caller's C progress block: the range and steps go to its bar window as
// 32-bit values, the label to its label window or dialog control, Pump() to
// its callback, and its running flag answers whether to go on.
class QM_API BlockSink final : public Sink {
 public:
  explicit BlockSink(QMProgress* block) : m_block(block) {}
  void SetRange(uint64_t total) override;
  void Step(uint64_t amount) override;
  void ShowLabel(const std::string& text) override;
  bool Pump() override;
  QMProgress* Block() const { return m_block; }

 private:
  QMProgress* m_block;
};

// Each helper does nothing when `sink` is null.
void SetRange(Sink* sink, uint64_t total);
void Step(Sink* sink, uint64_t amount);
void ShowLabel(Sink* sink, const std::string& text);
// Pumps unless the sink is already pumping; false when the user asked to stop.
bool Pump(Sink* sink);
// Pump, then code 56 when the user asked to stop.
void PumpAndCheck(Sink* sink);
// Step followed by PumpAndCheck: what the loops do after each piece.
void Advance(Sink* sink, uint64_t amount);

}  // namespace qm::progress
