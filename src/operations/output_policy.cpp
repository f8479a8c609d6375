/*
 * Applies the existing-output rule. The constructor settles the effective rule once, BeforeRun
 * lets a front end end the run before anything is written, and the Gate lambdas call Standing
 * before each write and record each landed output. Outputs are identified by device and inode, so
 * two spellings of one path count as one file.
 */
#include "operations/output_policy.h"

#include <sys/stat.h>

#include "config/qm_registry.h"

namespace qm::ops {

namespace {

// An explicit choice wins; failing that, a whole archive is always asked about; otherwise a
// nonzero OVERWRITE setting means Replace.
ExistingRule RuleOf(const ExistingOutputRule& given, bool wholeArchive) {
  if (given.rule) return *given.rule;
  if (wholeArchive) return ExistingRule::Ask;
  return CQMRegistry().GetOverwrite() != 0 ? ExistingRule::Replace : ExistingRule::Ask;
}

}  // namespace

void LandedOutputs::Add(const std::string& path) {
  std::pair<dev_t, ino_t> identity;
  // A path that lstat cannot see is not recorded; a file already recorded under another spelling
  // is not listed twice.
  if (OutputIdentity(path, identity) && m_landed.insert(identity).second) m_paths.push_back(path);
}

bool LandedOutputs::Holds(const std::string& path) const {
  std::pair<dev_t, ino_t> identity;
  return OutputIdentity(path, identity) && m_landed.count(identity) != 0;
}

// lstat, so a link is the file that stands at its name, wherever it points.
bool OutputIdentity(const std::string& path, std::pair<dev_t, ino_t>& identity) {
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0) return false;
  identity = {facts.st_dev, facts.st_ino};
  return true;
}

bool NameTaken(const std::string& path) {
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0;
}

OutputPolicy::OutputPolicy(const ExistingOutputRule& rule, bool wholeArchive)
    : m_given(rule),
      m_rule(RuleOf(rule, wholeArchive)),
      m_landed(rule.landed ? rule.landed : std::make_shared<LandedOutputs>()) {}

bool OutputPolicy::BeforeRun(const std::vector<std::string>& outputs) const {
  // Consulted only under Ask, and only when the front end gave the callback.
  if (m_rule != ExistingRule::Ask || !m_given.beforeRun) return true;
  std::vector<std::string> standing;
  for (const std::string& output : outputs)
    if (NameTaken(output) && !m_landed->Holds(output)) standing.push_back(output);
  return standing.empty() || m_given.beforeRun(standing);
}

engine::OutputGate OutputPolicy::Gate() {
  // The lambdas capture this, so the policy must outlive the gate.
  return {[this](std::string& path) { return Standing(path); },
          [this](const std::string& path) { m_landed->Add(path); }};
}

engine::OutputVerdict OutputPolicy::Standing(std::string& path) {
  using engine::OutputVerdict;
  // Checked before the rule, so even Replace never overwrites an output of this run.
  if (m_landed->Holds(path)) {
    Kept(path, KeptBecause::WrittenThisRun);
    return OutputVerdict::Keep;
  }
  switch (m_rule) {
    case ExistingRule::Replace: return OutputVerdict::Write;
    case ExistingRule::Skip: Kept(path, KeptBecause::Exists); return OutputVerdict::Keep;
    case ExistingRule::Ask: break;
  }
  // With no callback, the Ask verdict leaves the question to the processing object.
  if (!m_given.ask) return OutputVerdict::Ask;
  // The answer may have renamed path, and the write then goes there.
  if (m_given.ask(path)) return OutputVerdict::Write;
  Kept(path, KeptBecause::Exists);
  return OutputVerdict::Keep;
}

void OutputPolicy::Kept(const std::string& path, KeptBecause why) const {
  if (m_given.kept) m_given.kept(path, why);
}

}  // namespace qm::ops
