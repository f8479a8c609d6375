#pragma once
// The one rule for outputs that stand already, below every front end: an
// operation that writes files builds an OutputPolicy from its request and
// hands it to its processing object, which asks it before it writes over a
// name that is taken. A front end only says what the user chose (force,
// skip, ask) and answers the questions; defaults come from the settings
// here and nowhere else.
//
// What it decides:
// - a name is taken when anything stands there, a symbolic link included
//   (even one that points nowhere): writing there would replace it;
// - an output that an earlier file of the same run wrote is never replaced
//   by a later one, whatever was chosen: two sources that map to one name
//   would otherwise lose the first without a word;
// - an archive that would be replaced whole is asked about even when the
//   "OVERWRITE" setting says replace, since it may hold far more than this
//   run puts back.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/output_gate.h"
#include "platform/api.h"

namespace qm::ops {

// What to do with an output that stands, when nobody is asked.
enum class ExistingRule { Ask, Replace, Skip };

// Why an output was not written.
enum class KeptBecause {
  Exists,          // it stood before the run and was kept (by the rule or the user's answer)
  WrittenThisRun,  // another source of the same run wrote that name first
};

// The outputs one run has written, told apart by what they are rather than
// how their paths are spelled. Several operations of one run (Quick
// Encrypt's, one per key) share one.
class LandedOutputs {
 public:
  void Add(const std::string& path);
  bool Holds(const std::string& path) const;
  // The paths written, in order, each once: what a front end tells the user
  // it made.
  const std::vector<std::string>& Paths() const { return m_paths; }

 private:
  std::set<std::pair<dev_t, ino_t>> m_landed;
  std::vector<std::string> m_paths;
};

// A front end's part of the rule, carried by every request that writes files.
struct ExistingOutputRule {
  // The caller's choice; unset: the "OVERWRITE" setting (1 replaces, 0 asks).
  std::optional<ExistingRule> rule;
  // Asked for each output that stands when the rule is to ask: true writes
  // it (over the file, or under the name the answer put in `path`), false
  // keeps the file. Empty: the library's question through the UI port
  // ("The file already exists. Overwrite?", whose No offers Save As).
  std::function<bool(std::string& path)> ask;
  // When the rule is to ask: told every output of the run that stands
  // before anything is written (a front end that asks about all of them at
  // once, or that cannot ask at all); false ends the run as Cancelled.
  std::function<bool(const std::vector<std::string>& standing)> beforeRun;
  // Told of each output that was not written, and why.
  std::function<void(const std::string& path, KeptBecause why)> kept;
  // Shared by the operations of one run; empty: the operation keeps its own.
  std::shared_ptr<LandedOutputs> landed;
};

// Whether anything stands at `path`, a link that points nowhere included.
bool NameTaken(const std::string& path);
// What stands at `path` (a link itself, not what it points to), told apart
// from other files however its path is spelled; false when nothing does.
QM_API bool OutputIdentity(const std::string& path, std::pair<dev_t, ino_t>& identity);

// The rule as one operation applies it.
class OutputPolicy {
 public:
  // `wholeArchive`: the output is one archive that would be replaced whole.
  OutputPolicy(const ExistingOutputRule& rule, bool wholeArchive = false);

  ExistingRule Rule() const { return m_rule; }
  // Before anything is written: `outputs` are where the run will write;
  // false when the front end ends the run.
  bool BeforeRun(const std::vector<std::string>& outputs) const;
  // The gate the processing objects ask.
  engine::OutputGate Gate();

 private:
  engine::OutputVerdict Standing(std::string& path);
  void Kept(const std::string& path, KeptBecause why) const;

  const ExistingOutputRule& m_given;
  ExistingRule m_rule;
  std::shared_ptr<LandedOutputs> m_landed;
};

}  // namespace qm::ops
