/*
 * Carries out the command line's answer to outputs that exist already. Rule hands the library
 * callbacks that check the whole list once before writing, decide each replacement and report each
 * kept file; MayReplace applies the same steps to one output qm places itself. Approvals are
 * stored by device and inode, so a file swapped in after the question is not replaced. Refusals,
 * name clashes and kept files are gathered, and EndRun, called after the run, turns them into an
 * exit.
 */
#include "existing_outputs.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli_common.h"
#include "console/console_progress.h"
#include "platform/ui_port.h"
#include "platform/win_types.h"

namespace qmcli {

namespace {

// Questions need both stdin, for the answer, and stderr, where the question is shown, to be
// terminals.
bool OnTerminal() { return ::isatty(0) == 1 && ::isatty(2) == 1; }

}  // namespace

void AddReplaceOptions(CLI::App& command, ReplaceOptions& options) {
  CLI::Option* force = command.add_flag("-f,--force", options.force, "Replace existing files without asking");
  CLI::Option* skip = command.add_flag("--skip-existing", options.skipExisting,
                                       "Keep existing files and leave their outputs out");
  force->excludes(skip);
}

ExistingOutputs::ExistingOutputs(const ReplaceOptions& options, std::string refusalHint)
    : m_options(options), m_refusalHint(std::move(refusalHint)) {}

qm::ops::ExistingOutputRule ExistingOutputs::Rule() {
  using qm::ops::ExistingRule;
  qm::ops::ExistingOutputRule rule;
  rule.rule = m_options.force ? ExistingRule::Replace
              : m_options.skipExisting ? ExistingRule::Skip
                                       : ExistingRule::Ask;
  rule.beforeRun = [this](const std::vector<std::string>& existing) { return Check(existing); };
  rule.ask = [this](std::string& path) { return Replace(path); };
  rule.kept = [this](const std::string& path, qm::ops::KeptBecause why) { Keep(path, why); };
  return rule;
}

void ExistingOutputs::Keep(const std::string& path, qm::ops::KeptBecause why) {
  // Each path is reported and counted once, however often the library reports it.
  if (!m_kept.insert(path).second) return;
  if (why == qm::ops::KeptBecause::WrittenThisRun) {
    ++m_clashCount;
    std::fprintf(stderr, "qm: skipped %s: another file of this run was written under that name\n",
                 qm::console::PrintableText(path).c_str());
    return;
  }
  ++m_keptCount;
  std::fprintf(stderr, "qm: skipped %s: it exists already%s\n", qm::console::PrintableText(path).c_str(),
               m_keptNote.empty() ? "" : ("; " + m_keptNote).c_str());
}

bool ExistingOutputs::Check(const std::vector<std::string>& existing) {
  if (!OnTerminal()) {
    // With three existing files, the refusal reads "a exists already (and 2 more files); nothing
    // was written", and returning false stops the run before any write.
    m_refusal = existing.front() + " exists already";
    if (existing.size() > 1) m_refusal += " (and " + std::to_string(existing.size() - 1) + " more files)";
    m_refusal += "; nothing was written";
    return false;
  }
  for (const std::string& path : existing) {
    Identity identity;
    // A path whose identity cannot be read gets no question and so no approval.
    if (!qm::ops::OutputIdentity(path, identity)) continue;
    const std::string question = qm::console::PrintableText(path) + " exists already. Replace it?";
    if (qm::platform::Ui().MessageBox(nullptr, question, "qm", MB_YESNO | MB_ICONQUESTION) == IDYES)
      m_approved.insert(identity);
  }
  return true;
}

bool ExistingOutputs::Replace(const std::string& path) const {
  Identity identity;
  // Gone since the check: nothing is lost by writing it.
  if (!qm::ops::OutputIdentity(path, identity)) return true;
  // Declined at the check, or new since then and so never agreed to.
  return m_approved.count(identity) != 0;
}

bool ExistingOutputs::MayReplace(const std::string& path) {
  if (m_options.force) return true;
  if (m_options.skipExisting) {
    Keep(path, qm::ops::KeptBecause::Exists);
    return false;
  }
  // A refused check leaves m_refusal set, and EndRun reports it.
  if (!Check({path})) return false;
  if (Replace(path)) return true;
  Keep(path, qm::ops::KeptBecause::Exists);
  return false;
}

void ExistingOutputs::EndRun() const {
  if (!m_refusal.empty()) {
    PrintError(m_refusal);
    PrintHint("pass --force to replace existing files, or --skip-existing to keep them");
    if (!m_refusalHint.empty()) PrintHint(m_refusalHint);
    throw ExitStatus(kExitFailure);
  }
  if (m_clashCount)
    throw Failure(std::to_string(m_clashCount) + " output(s) of this run had the name of another, so not every output was written");
  // With --skip-existing, a kept file is the outcome that was asked for, not a failure; clashes
  // fail either way.
  if (m_keptCount && !m_options.skipExisting)
    throw Failure(std::to_string(m_keptCount) + " existing file(s) kept, so not every output was written");
}

}  // namespace qmcli
