#include "operations/wipe_operation.h"

#include <unistd.h>

#include <cerrno>
#include <set>

#include "config/qm_registry.h"
#include "platform/notices.h"
#include "platform/system_error.h"
#include "progress/run_loop.h"
#include "wipe/wipe_disk.h"
#include "wipe/wipe_engine.h"

namespace qm::ops {

namespace {

// Questions and reports name this many items, then "and N more".
constexpr size_t kNamedItems = 10;

std::string AndMore(size_t total) {
  return total > kNamedItems ? "\nand " + std::to_string(total - kNamedItems) + " more" : std::string();
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Works out what the request's paths come to. Every question about a file
// is asked here, so a No is given before anything is written.
class Planner {
 public:
  Planner(const WipeRequest& request, WipePlan& plan) : m_request(request), m_plan(plan) {}

  // False, with the refusal in `outcome`, when a path names nothing.
  bool AddPath(const std::string& path, Outcome& outcome) {
    const std::vector<wipe::WipeEntry> entries = m_disk.Find(path);
    if (entries.empty()) {
      if (!wipe::HasWildcard(path)) {
        outcome.status = Status::Refused;
        outcome.subject = path;
        outcome.text = "Cannot wipe file " + path + ". " + platform::ErrorText(platform::LastError());
        return false;
      }
      LeaveOut(path, "no file matches it");
      return true;
    }
    // An existing name is found as itself; anything else came from a pattern.
    const bool named = entries.size() == 1 && entries.front().path == path;
    for (const wipe::WipeEntry& entry : entries) {
      if (!entry.isFolder)
        AddEntry(entry);
      else if (!named && !m_request.removeFolders)
        LeaveOut(entry.path, "a folder, and a pattern never enters folders");
      else if (ReachedThroughLink(path))
        LeaveOut(path, "a symbolic link to a folder; what it points at is never wiped");
      else
        AddFolder(path);
    }
    return true;
  }

 private:
  void AddEntry(const wipe::WipeEntry& entry) {
    if (!entry.isLink && !entry.isRegular) {
      LeaveOut(entry.path, "neither a file, a folder nor a link");
      return;
    }
    if (entry.isRegular && entry.links > 1 && !WipeLinked(entry)) {
      LeaveOut(entry.path, "it has " + std::to_string(entry.links) + " names (hard links) and was kept");
      return;
    }
    if (m_added.insert(entry.path).second) m_plan.files.push_back(entry.path);
  }

  // Overwriting a file with other names destroys what they show too, and
  // deleting this one name alone protects nothing: the user decides.
  bool WipeLinked(const wipe::WipeEntry& entry) {
    if (m_added.count(entry.path)) return true;
    return m_request.confirmLinked &&
           m_request.confirmLinked(entry.path + " has " + std::to_string(entry.links) +
                                   " names (hard links); wiping it overwrites the data all of them show. "
                                   "Wipe it?");
  }

  void AddFolder(const std::string& folder) {
    std::vector<wipe::WipeEntry> entries;
    if (!m_disk.List(folder, &entries)) {
      LeaveOut(folder, "a folder that cannot be read: " + platform::ErrorText(platform::LastError()));
      return;
    }
    // Listed before what it holds, removed after it.
    const std::string bare = WithoutTrailingSlashes(folder);
    if (m_request.removeFolders && m_folders.insert(bare).second) m_plan.folders.push_back(bare);
    for (const wipe::WipeEntry& entry : entries) {
      if (!entry.isFolder)
        AddEntry(entry);
      else if (m_request.removeFolders || Recurse())
        AddFolder(entry.path);
      else
        LeaveOut(entry.path, m_request.recurse ? "a subfolder, not entered"
                                               : "a subfolder, not entered while the \"RECURSIVE DIRECTORIES\" "
                                                 "setting is off");
    }
  }

  // "docs-link/" names the folder a link points at; the link is what the
  // user has, and a link is only ever removed as a name.
  bool ReachedThroughLink(const std::string& path) {
    const std::string bare = WithoutTrailingSlashes(path);
    wipe::WipeEntry entry;
    return bare != path && m_disk.Lookup(bare, &entry) && entry.isLink;
  }

  bool Recurse() {
    if (!m_recurse) m_recurse = m_request.recurse ? *m_request.recurse : CQMRegistry().GetRecDirs() != 0;
    return *m_recurse;
  }

  void LeaveOut(const std::string& path, const std::string& reason) { m_plan.leftOut.push_back({path, reason}); }

  const WipeRequest& m_request;
  WipePlan& m_plan;
  wipe::CWipeDisk& m_disk = wipe::SystemDisk();
  std::set<std::string> m_added;
  std::set<std::string> m_folders;
  std::optional<bool> m_recurse;
};

// The wipe engine as the list run loop drives it: planned names are taken
// literally, a caller's own paths as the engine reads them.
class WipeList final : public progress::ListWork {
 public:
  WipeList(uint32_t passes, bool literal) : m_passes(passes), m_literal(literal) {}
  void SetProgress(progress::Sink* progress) override { m_engine.SetProgress(progress); }
  void ProcessFile(const std::string& path, const std::string&) override {
    if (m_literal)
      m_engine.WipeName(path, m_passes);
    else
      m_engine.WipePath(path, std::string(), m_passes);
  }

 private:
  wipe::CWipeEngine m_engine;
  uint32_t m_passes;
  bool m_literal;
};

// The planned folders, deepest first, once their files are gone. A folder
// is only ever removed empty: what was left out in it keeps it.
void RemoveFolders(WipePlan& plan) {
  for (auto folder = plan.folders.rbegin(); folder != plan.folders.rend(); ++folder) {
    if (::rmdir(folder->c_str()) == 0) {
      platform::Notices().Output(*folder + "...removed.\n");
      continue;
    }
    const int error = errno;
    plan.leftOut.push_back({*folder, error == ENOTEMPTY || error == EEXIST
                                         ? std::string("a folder that still holds what was left out")
                                         : "a folder that cannot be removed: " + platform::ErrorText(error)});
  }
  platform::Notices().Flush();
}

}  // namespace

Outcome WipeFiles(const WipeRequest& request) {
  return Attempt([&](Outcome& outcome) {
    const bool planned = request.checkFirst || request.confirm || request.removeFolders;
    WipePlan plan;
    if (planned) {
      Planner planner(request, plan);
      for (const std::string& path : request.paths)
        if (!planner.AddPath(path, outcome)) return;
      if (request.plan) *request.plan = plan;
      if (request.confirm && (!plan.files.empty() || !plan.folders.empty()) && !request.confirm(WipeQuestion(plan))) {
        outcome.status = Status::Cancelled;
        return;
      }
      outcome.skipped = unsigned(plan.leftOut.size());
    }
    const std::vector<std::string>& list = planned ? plan.files : request.paths;
    WipeList wipe(request.passes, planned);
    if (request.view) {
      progress::BlockSink silent(nullptr);
      const progress::RunResult run =
          progress::RunFileList(wipe, list, request.progress ? *request.progress : silent, request.view);
      outcome.done = run.done;
      if (run.failed) {
        outcome.status = Status::Failed;
        outcome.reported = true;
        return;
      }
    } else {
      wipe.SetProgress(request.progress);
      for (const std::string& path : list) {
        wipe.ProcessFile(path, std::string());
        ++outcome.done;
      }
    }
    if (plan.folders.empty()) return;
    RemoveFolders(plan);
    outcome.skipped = unsigned(plan.leftOut.size());
    if (request.plan) *request.plan = plan;
  });
}

std::string WipeQuestion(const WipePlan& plan) {
  std::string text = "Are you sure you want to wipe " + std::to_string(plan.files.size()) + " file(s)?\n";
  for (size_t i = 0; i < plan.files.size() && i < kNamedItems; ++i) text += "\n" + plan.files[i];
  text += AndMore(plan.files.size());
  if (!plan.folders.empty()) {
    text += "\n\nThen the folders are removed:";
    for (size_t i = 0; i < plan.folders.size() && i < kNamedItems; ++i) text += "\n" + plan.folders[i];
    text += AndMore(plan.folders.size());
  }
  if (!plan.leftOut.empty()) text += "\n\nLeft as they are:\n" + LeftOutLines(plan.leftOut);
  return text;
}

std::string LeftOutLines(const std::vector<WipeLeftOut>& leftOut) {
  std::string text;
  for (size_t i = 0; i < leftOut.size() && i < kNamedItems; ++i)
    text += (i ? "\n" : "") + leftOut[i].path + ": " + leftOut[i].reason;
  return text + AndMore(leftOut.size());
}

}  // namespace qm::ops
