#pragma once
// How `qm` answers the library's rule for outputs that exist already, for
// every command that writes files: one is replaced only after a yes on the
// terminal or with --force; without a terminal and without --force the run
// ends before anything is written, naming the file; --skip-existing keeps
// each one and says so. The "OVERWRITE" and "FILE EXISTS" settings stay the
// windows' business. An output that another file of the same run wrote is
// never replaced (the library's rule); qm says so and fails.
#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "operations/output_policy.h"

namespace CLI {
class App;
}

namespace qmcli {

struct ReplaceOptions {
  bool force = false;
  bool skipExisting = false;
};

// --force and --skip-existing, which exclude each other.
void AddReplaceOptions(CLI::App& command, ReplaceOptions& options);

class ExistingOutputs {
 public:
  // `refusalHint` is added to the hint of a refused run (e.g. where adding
  // to an archive is done instead).
  explicit ExistingOutputs(const ReplaceOptions& options, std::string refusalHint = "");

  // The rule for a request; the object must outlive the run.
  qm::ops::ExistingOutputRule Rule();
  // After the run: throws the refusal when the rule ended it, then a
  // failure (exit 1) when an existing file was kept without --skip-existing.
  void EndRun() const;
  bool Refused() const { return !m_refusal.empty(); }
  // Added to the line that says a file was kept (what became of its source).
  void NoteWhenKept(std::string note) { m_keptNote = std::move(note); }
  // For an output `qm` puts in place itself (decrypt -o FILE): true when the
  // existing `path` may be replaced; false when it is kept or the run was
  // refused, which EndRun then reports.
  bool MayReplace(const std::string& path);

 private:
  using Identity = std::pair<dev_t, ino_t>;

  bool Check(const std::vector<std::string>& existing);
  bool Replace(const std::string& path) const;
  void Keep(const std::string& path, qm::ops::KeptBecause why);

  ReplaceOptions m_options;
  std::string m_refusalHint;
  std::string m_keptNote;
  std::set<Identity> m_approved;
  std::set<std::string> m_kept;
  unsigned m_keptCount = 0;
  unsigned m_clashCount = 0;
  std::string m_refusal;
};

}  // namespace qmcli
