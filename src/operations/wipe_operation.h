#pragma once
// Wiping files: each overwritten with the three patterns, its name blurred,
// then deleted.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operations/outcome.h"
#include "platform/api.h"

namespace qm::progress {
class Sink;
class RunView;
}  // namespace qm::progress

namespace qm::ops {

// An item a wipe leaves as it is, and why ("a folder: ...").
struct WipeLeftOut {
  std::string path;
  std::string reason;
};

// What the paths of a wipe come to once folders, patterns and files with
// other names are settled, before anything is wiped.
struct WipePlan {
  std::vector<std::string> files;    // files and links to wipe, each taken literally, in order
  std::vector<WipeLeftOut> leftOut;  // never written, never deleted
  // With `removeFolders`: the folders to remove once their files are gone,
  // each after the folders below it.
  std::vector<std::string> folders;
};

struct WipeRequest {
  // Files, folders, or folder/pattern with '*' or '?' in the last part (a
  // name that exists is always itself). Links are removed as links.
  std::vector<std::string> paths;
  uint32_t passes = 0;                 // 0: the "WIPE ITERATIONS" setting
  // A folder among the paths has its files wiped, and those of its
  // subfolders when `recurse`; unset: the "RECURSIVE DIRECTORIES" setting.
  // Folders themselves stay. A folder a pattern matches, or one reached
  // through a symbolic link, is left out.
  std::optional<bool> recurse;
  // A folder among the paths, named or matched by a pattern, goes whole:
  // every file below it, whatever `recurse` says, then the folders
  // themselves once empty, the deepest first; a folder that still holds
  // what was left out stays and is named. Implies `checkFirst`.
  bool removeFolders = false;
  // Work out the plan before anything is wiped: every path without a
  // pattern must name something. Implied by `confirm`. Without it the paths
  // go to the engine as they are (a folder wipes nothing).
  bool checkFirst = false;
  // Asked for each file that has other names (hard links), with a question
  // that names the count, while the plan is made; false, or no callback,
  // leaves the file out.
  std::function<bool(const std::string& question)> confirmLinked;
  // Asked with WipeQuestion(plan) once the plan is made; false wipes
  // nothing. Not asked when the plan holds no file and no folder.
  std::function<bool(const std::string& question)> confirm;
  progress::Sink* progress = nullptr;  // the bar of each file
  // A window that follows the run: the files then go through the list run
  // loop, one step each, and the first failure is reported through the UI
  // port as it ends the run (the outcome says `reported`).
  progress::RunView* view = nullptr;
  // When given, receives the plan as soon as it is made.
  WipePlan* plan = nullptr;
};

// Done with `done` the files and links wiped and `skipped` the items left
// out (the plan names them); a front end reports those as not wiped.
// Refused, with the text, when the check finds a path without a wildcard
// that names nothing; Cancelled when not confirmed.
// A wipe failure is held; files not yet reached stay untouched.
QM_API Outcome WipeFiles(const WipeRequest& request);

// "Are you sure you want to wipe N file(s)?", then the first ten files and
// "and N more", then the same for what is left as it is.
std::string WipeQuestion(const WipePlan& plan);
// The items left out, one a line as "path: reason", the first ten and "and
// N more".
QM_API std::string LeftOutLines(const std::vector<WipeLeftOut>& leftOut);

}  // namespace qm::ops
