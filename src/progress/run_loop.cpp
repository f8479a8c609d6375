/*
 * Feeds a list of files through a ListWork, which holds the sink for the whole run. Before each
 * file is processed, the sink's range is set to that file's size on disk.
 */
#include "progress/run_loop.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/paths.h"
#include "platform/rz_exception.h"
#include "progress/sink.h"

namespace qm::progress {

namespace {

uint64_t SizeOf(const std::string& path) {
  struct stat status;
  // A file that cannot be stat'ed gets size 0, so its range is empty instead of failing the run
  // here.
  return ::stat(path.c_str(), &status) == 0 ? uint64_t(status.st_size) : 0;
}

}  // namespace

std::string CountText(unsigned done, unsigned total) {
  char text[64];
  std::snprintf(text, sizeof text, "%d of %d files have been processed", int(done), int(total));
  return text;
}

RunResult RunFileList(ListWork& processor, const std::vector<std::string>& paths,
                      Sink& sink, RunView* view, const std::string& destination) {
  RunResult result;
  processor.SetProgress(&sink);
  const unsigned total = unsigned(paths.size());
  if (view) view->OnStart(total);
  for (const std::string& path : paths) {
    const uint64_t size = SizeOf(path);
    sink.SetRange(size);
    if (view) view->OnFile(path, size);
    try {
      processor.ProcessFile(path, destination.empty() ? platform::FolderPart(path) : destination);
    } catch (CException* failure) {
      failure->ReportError();
      failure->Delete();
      result.failed = true;
      // The failure is reported and freed here, and the loop stops, so done counts only the files
      // that finished before it.
      break;
    }
    ++result.done;
    if (view) view->OnFileDone(result.done, total, CountText(result.done, total));
  }
  // This line runs after a normal end and after a reported failure, so the processor stops holding
  // the caller's sink.
  processor.SetProgress(nullptr);
  return result;
}

}  // namespace qm::progress
