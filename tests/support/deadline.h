#pragma once
// Runs code under test against a deadline, so a decoder that loops on damaged
// input fails the test in seconds instead of hanging the suite. A run that
// misses the deadline cannot be stopped and still holds the caller's data, so
// the test program reports the failure and exits at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

namespace qmtest {

inline constexpr std::chrono::seconds kDecodeDeadline{5};

// Returns what `work` returns, or rethrows what it throws (pointers too).
template <typename Work>
auto WithinDeadline(Work work, const char* what, std::chrono::seconds deadline = kDecodeDeadline) {
  std::packaged_task<decltype(work())()> task(std::move(work));
  auto result = task.get_future();
  std::thread runner(std::move(task));
  if (result.wait_for(deadline) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not finish within " << deadline.count() << " s: it hangs";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }
  runner.join();
  return result.get();
}

}  // namespace qmtest
