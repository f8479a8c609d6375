#include "file_progress.h"

#include <csignal>
#include <iterator>

namespace qmcli {

namespace {

// Ctrl-C, a kill and a closed terminal all end the run through its cancel
// path, so no half-written file or plaintext temporary stays behind.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_previous[std::size(kCancelSignals)];

void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

FileProgress::FileProgress() {
  g_interrupted = 0;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kCancelSignals); ++i) sigaction(kCancelSignals[i], &action, &g_previous[i]);
}

FileProgress::~FileProgress() {
  for (size_t i = 0; i < std::size(kCancelSignals); ++i) sigaction(kCancelSignals[i], &g_previous[i], nullptr);
  m_bar.Finish();
}

void FileProgress::SetRange(uint64_t total) { m_bar.SetRange(total); }

void FileProgress::Step(uint64_t amount) { m_bar.Step(amount); }

void FileProgress::ShowLabel(const std::string& text) { m_label.SetText(text); }

// The signal handler only raises a flag of its own; the pump reads it
// between pieces of work.
bool FileProgress::Pump() { return g_interrupted == 0; }

}  // namespace qmcli
