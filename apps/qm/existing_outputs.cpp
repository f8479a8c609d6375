#include "existing_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli_common.h"
#include "console/console_progress.h"
#include "platform/ui_port.h"
#include "platform/win_types.h"

namespace qmcli {

namespace {

// Files are told apart by what they are, not how the path is spelled: the
// run may reach a file the check saw under another spelling of its folder.
bool IdentityOf(const std::string& path, std::pair<dev_t, ino_t>& identity) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return false;
  identity = {facts.st_dev, facts.st_ino};
  return true;
}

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
  return {[this](const std::vector<std::string>& existing) { return Check(existing); },
          [this](const std::string& path) { return Replace(path); }};
}

void ExistingOutputs::Keep(const std::string& path, const Identity& identity) {
  if (!m_kept.insert(identity).second) return;
  ++m_keptCount;
  std::fprintf(stderr, "qm: skipped %s: it exists already%s\n", qm::console::PrintableText(path).c_str(),
               m_keptNote.empty() ? "" : ("; " + m_keptNote).c_str());
}

bool ExistingOutputs::Check(const std::vector<std::string>& existing) {
  if (!m_options.force && !m_options.skipExisting && !OnTerminal()) {
    m_refusal = existing.front() + " exists already";
    if (existing.size() > 1) m_refusal += " (and " + std::to_string(existing.size() - 1) + " more files)";
    m_refusal += "; nothing was written";
    return false;
  }
  for (const std::string& path : existing) {
    Identity identity;
    if (!IdentityOf(path, identity)) continue;
    bool replace = m_options.force;
    if (!m_options.force && !m_options.skipExisting) {
      const std::string question = qm::console::PrintableText(path) + " exists already. Replace it?";
      replace = qm::platform::Ui().MessageBox(nullptr, question, "qm", MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    if (replace)
      m_approved.insert(identity);
    else
      Keep(path, identity);
  }
  return true;
}

bool ExistingOutputs::Replace(const std::string& path) {
  Identity identity;
  // Gone since the check: nothing is lost by writing it.
  if (!IdentityOf(path, identity)) return true;
  if (m_approved.count(identity)) return true;
  // Kept at the check, or new since then and so never agreed to.
  Keep(path, identity);
  return false;
}

void ExistingOutputs::EndRun() const {
  if (!m_refusal.empty()) {
    PrintError(m_refusal);
    PrintHint("pass --force to replace existing files, or --skip-existing to keep them");
    if (!m_refusalHint.empty()) PrintHint(m_refusalHint);
    throw ExitStatus(kExitFailure);
  }
  if (m_keptCount && !m_options.skipExisting)
    throw Failure(std::to_string(m_keptCount) + " existing file(s) kept, so not every output was written");
}

}  // namespace qmcli
