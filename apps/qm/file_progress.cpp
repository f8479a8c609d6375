#include "file_progress.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iterator>

#include "platform/temp_output.h"

namespace qmcli {

namespace {

// Ctrl-C, a kill and a closed terminal all end the run through its cancel
// path, so no half-written file or plaintext temporary stays behind.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_interrupted{0};
std::atomic<int> g_firstSignal{0};
// Set once a pump has told the work to stop: a signal that came after the
// last pump of a run ended no work, and the run stands as it ended.
std::atomic<bool> g_cancelTold{false};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by a signal handler");
struct sigaction g_previous[std::size(kCancelSignals)];

// The first signal cancels and lets the run wind down; a second one means
// the user will not wait for that: the temporaries still open are removed
// and the process ends at once, with the status a shell gives the signal.
void OnInterrupt(int signal) {
  if (g_interrupted.fetch_add(1) == 0) {
    g_firstSignal.store(signal);
    return;
  }
  qm::platform::RemovePendingTemporaries();
  ::_exit(128 + signal);
}

}  // namespace

int InterruptingSignal() { return g_cancelTold.load() ? g_firstSignal.load() : 0; }

FileProgress::FileProgress() {
  g_interrupted.store(0);
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kCancelSignals); ++i) sigaction(kCancelSignals[i], &action, &g_previous[i]);
}

FileProgress::~FileProgress() {
  // A cancelled run still winds down after this (its outcome is printed), and
  // a second signal must end that at once too.
  if (g_interrupted.load() == 0)
    for (size_t i = 0; i < std::size(kCancelSignals); ++i) sigaction(kCancelSignals[i], &g_previous[i], nullptr);
  m_bar.Finish();
}

void FileProgress::SetRange(uint64_t total) { m_bar.SetRange(total); }

void FileProgress::Step(uint64_t amount) { m_bar.Step(amount); }

void FileProgress::ShowLabel(const std::string& text) { m_label.SetText(text); }

void FileProgress::OnFile(const std::string& path, uint64_t) { m_label.SetText(path); }

void FileProgress::OnFileDone(unsigned, unsigned, const std::string&) { m_bar.Complete(); }

// The signal handler only raises a flag of its own; the pump reads it
// between pieces of work.
bool FileProgress::Pump() {
  if (g_interrupted.load() == 0) return true;
  g_cancelTold.store(true);
  return false;
}

}  // namespace qmcli
