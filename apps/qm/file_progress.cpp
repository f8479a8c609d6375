#include "file_progress.h"

#include <csignal>

namespace qmcli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_previous;

void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

FileProgress::FileProgress() {
  m_block.bar = &m_bar;
  m_block.label = &m_label;
  m_block.pump = &FileProgress::Pump;
  g_interrupted = 0;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_previous);
}

FileProgress::~FileProgress() {
  sigaction(SIGINT, &g_previous, nullptr);
  m_bar.Finish();
}

// The running flag belongs to the block; the signal handler only raises a
// flag of its own, which the pump hands on between pieces.
void FileProgress::Pump(QMProgress* block) {
  if (g_interrupted) block->running = 0;
}

}  // namespace qmcli
