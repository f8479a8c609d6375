#pragma once
// The run loop of the progress window without its window: each path of a
// list goes through the processing object's ProcessFile, and the first
// failure is reported and ends the run. A window (or the console) follows
// the run through the view.
#include <cstdint>
#include <string>
#include <vector>

#include "progress/sink.h"

namespace qm::progress {

// What the run loop drives: one operation per path of the list.
class ListWork {
 public:
  virtual ~ListWork() = default;
  virtual void SetProgress(Sink* progress) = 0;
  virtual void ProcessFile(const std::string& path, const std::string& destination) = 0;
};

// What the progress window shows; every call is optional.
class RunView {
 public:
  virtual ~RunView() = default;
  virtual void OnStart(unsigned total) { (void)total; }
  // Before a file: its path and size (0 when it cannot be read).
  virtual void OnFile(const std::string& path, uint64_t size) { (void)path; (void)size; }
  // After a file: the count text "%d of %d files have been processed".
  virtual void OnFileDone(unsigned done, unsigned total, const std::string& countText) {
    (void)done; (void)total; (void)countText;
  }
};

struct RunResult {
  unsigned done = 0;    // files processed
  bool failed = false;  // a failure was reported and ended the run
};

// "%d of %d files have been processed".
std::string CountText(unsigned done, unsigned total);

// Runs the list on `processor` with `sink` as its progress (its Pump()
// cancels). Each file's destination is `destination`, or when
// that is empty the folder that holds the file.
RunResult RunFileList(ListWork& processor, const std::vector<std::string>& paths,
                      Sink& sink, RunView* view, const std::string& destination = {});

}  // namespace qm::progress
