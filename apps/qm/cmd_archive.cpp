// qm archive: list, add to, extract from, remove from, open and replace
// entries of an encrypted archive (.qma).
#include <CLI/CLI.hpp>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cli_common.h"
#include "json_output.h"
#include "entry_names.h"
#include "commands.h"
#include "console/console_progress.h"
#include "config/qm_registry.h"
#include "existing_outputs.h"
#include "file_needs_check.h"
#include "file_progress.h"
#include "frame/qm_exception.h"
#include "key_source.h"
#include "operations/archive_ops.h"
#include "outcome_print.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "quick/session_client.h"

using namespace qmcli;

namespace {

// Help text shared by the positional selectors of list, extract, remove and extract-remove, so the
// four commands describe their selectors in the same words.
constexpr const char* kSelectorsHelp = "Entry names, folder names or quoted patterns such as 'docs/*.txt'";

// One instance is shared by every archive subcommand through a shared_ptr: CLI11 binds each
// subcommand's options into these fields, and only the chosen subcommand's callback reads them.
// Fields that a subcommand does not declare keep the defaults given here.
struct ArchiveOptions {
  std::string archive;
  std::vector<std::string> names;  // entry names, or the paths to add
  std::string folder;              // -C, or --base for add
  std::string entry;               // open, replace
  std::string source;              // replace
  bool json = false;
  bool wipe = false;
  CipherOptions cipher;
  KeySourceOptions key;
  ReplaceOptions replace;
};

// Runs an archive operation with the key and progress in place.
template <typename Request, typename Operation>
qm::ops::ArchiveOutcome PerformWith(const ArchiveKey& key, const ArchiveOptions&, Request& request,
                                    Operation operation) {
  // The request's archive and key both come from `key`, so the operation works on the same file
  // the key was read for.
  request.archive = key.Path();
  key.CopyTo(request.key);
  // `progress` lives on this stack frame, so the sink pointer stored in the request is valid only
  // until this function returns; the operation must finish inside it.
  FileProgress progress;
  request.progress = &progress.Sink();
  qm::ops::ArchiveOutcome outcome = operation(request);
  // The bar is completed only on success; on failure it is left where it stopped, and the outcome
  // goes back to the caller for EndWith.
  if (outcome.Ok()) progress.Complete();
  return outcome;
}

// Listing reads headers only and is over in moments: a bar would flash.
template <typename Request, typename Operation>
qm::ops::ArchiveOutcome PerformQuietly(const ArchiveKey& key, const ArchiveOptions&, Request& request,
                                       Operation operation) {
  // Fills the request like PerformWith but attaches no FileProgress, so `request.progress` keeps
  // whatever default the request type has.
  request.archive = key.Path();
  key.CopyTo(request.key);
  return operation(request);
}

// The same with the key read from the options; the key is asked before the
// progress bar starts.
template <typename Request, typename Operation>
qm::ops::ArchiveOutcome Perform(const ArchiveOptions& options, bool confirmKey, Request& request, Operation operation) {
  // A new archive takes the cipher of the request's code.
  uint8_t newArchiveCode = 0;
  // The `requires` test is checked at compile time, so the branch exists only for request types
  // with a `code` member; among the requests here only RunAdd's AddToArchiveRequest sets one. For
  // an existing archive, confirmKey is false and 0 is passed. For a new one, the cipher chosen by
  // ResolveCode goes to the key.
  if constexpr (requires { request.code; }) newArchiveCode = confirmKey ? request.code : 0;
  // The key is built here, before PerformWith creates the progress bar, so any prompt for it runs
  // on a clean terminal.
  const ArchiveKey key(options.archive, options.key, confirmKey, newArchiveCode);
  return PerformWith(key, options, request, operation);
}

// Used by both the table and the JSON output, so both show the same UTC text.
std::string ModifiedText(const FILETIME& time) {
  return qm::platform::FormatFileTime(time, "%Y-%m-%dT%H:%M:%SZ", false);
}

// JSON gets the raw slashed name, which the JSON encoder escapes; the table passes the name
// through PrintableText first, because it goes straight to the terminal.
void PrintList(const std::vector<qm::ops::ArchiveEntryFacts>& entries, bool json) {
  if (json) {
    nlohmann::json document = nlohmann::json::array();
    for (const qm::ops::ArchiveEntryFacts& entry : entries)
      document.push_back({{"name", SlashedName(entry.name)},
                          {"size", entry.size},
                          {"packed", entry.packed},
                          {"modified", ModifiedText(entry.lastWrite)}});
    PrintJson(document);
    return;
  }
  // The column widths match the row format below: 12 characters per size, and 20 for the time,
  // which fits the 20 characters of "YYYY-MM-DDTHH:MM:SSZ" (10 + 1 + 8 + 1).
  std::printf("%12s %12s  %-20s  %s\n", "Size", "Packed", "Modified (UTC)", "Name");
  for (const qm::ops::ArchiveEntryFacts& entry : entries)
    std::printf("%12u %12u  %s  %s\n", entry.size, entry.packed, ModifiedText(entry.lastWrite).c_str(),
                qm::console::PrintableText(SlashedName(entry.name)).c_str());
}

void RunList(const ArchiveOptions& options) {
  const ArchiveKey key(options.archive, options.key);
  qm::ops::ArchiveRequest request;
  std::vector<qm::ops::ArchiveEntryFacts> entries;
  // The library lists every entry, and filtering happens afterwards. A failed listing ends the
  // command in EndWith before anything is printed.
  auto outcome = PerformQuietly(key, options, request,
                                [&](const qm::ops::ArchiveRequest& r) { return qm::ops::ListArchive(r, entries); });
  EndWith(outcome);
  // Without selectors every entry is printed. Otherwise SelectEntries turns the selectors into
  // stored names, and erase_if drops every entry whose name is not among them, so the archive's
  // own order is kept.
  if (!options.names.empty()) {
    std::vector<std::string> stored;
    for (const qm::ops::ArchiveEntryFacts& entry : entries) stored.push_back(entry.name);
    const std::vector<std::string> picked = SelectEntries(stored, options.names).entries;
    std::erase_if(entries, [&](const qm::ops::ArchiveEntryFacts& entry) {
      return std::find(picked.begin(), picked.end(), entry.name) == picked.end();
    });
  }
  PrintList(entries, options.json);
}

// Every path is checked before the archive is touched. lstat does not follow links, so a link
// whose target is gone still counts as present. The first missing path ends the run with errno's
// text.
void RunAdd(const ArchiveOptions& options) {
  // The library passes over a path it cannot find; a run that would leave
  // one out is refused before the archive is touched.
  for (const std::string& path : options.names) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) == 0) continue;
    throw Failure("cannot add " + path + ": " + std::strerror(errno) + "; nothing was added");
  }
  RefuseChangingPKArchive(options.archive);
  // Read before the operation runs: a new archive has its key confirmed and takes the chosen
  // cipher, and the same fact goes to WarnAboutSharedKeyMode.
  const bool exists = qm::platform::FileExists(options.archive);
  qm::ops::AddToArchiveRequest request;
  request.code = ResolveCode(options.cipher);
  request.baseFolder = options.folder;
  request.files = options.names;
  WarnAboutBackslashes(options.names);
  // Without --wipe the "WIPE" setting decides.
  if (options.wipe) request.wipeOriginals = true;
  // The second argument, `!exists`, asks for the key with confirmation only when the archive is
  // being created.
  auto outcome = Perform(options, !exists, request, qm::ops::AddToArchive);
  WarnAboutSharedKeyMode(outcome.algMode, exists);
  EndWith(outcome);
}

// The names to hand to the operation for the typed selectors (see
// SelectEntries), read from the archive's list before anything is changed.
std::vector<std::string> ResolveNames(const ArchiveKey& key, const ArchiveOptions& options) {
  // Lists with no progress bar and ends the command through EndWith if the listing fails, so a bad
  // key or a selector problem stops the run before the changing operation starts. It returns the
  // `.names` part of the selection, where RunList uses `.entries`.
  qm::ops::ArchiveRequest request;
  request.archive = key.Path();
  key.CopyTo(request.key);
  std::vector<qm::ops::ArchiveEntryFacts> entries;
  auto outcome = qm::ops::ListArchive(request, entries);
  EndWith(outcome);
  std::vector<std::string> stored;
  for (const qm::ops::ArchiveEntryFacts& entry : entries) stored.push_back(entry.name);
  return SelectEntries(stored, options.names).names;
}

// With no selectors, `request.all` is set and ResolveNames is skipped, so the archive is read only
// once. The destination defaults to the current folder. The ExistingOutputs rule decides what
// happens to files that already exist there.
void RunExtract(const ArchiveOptions& options) {
  const ArchiveKey key(options.archive, options.key);
  qm::ops::ExtractRequest request;
  request.destination = options.folder.empty() ? "." : options.folder;
  request.all = options.names.empty();
  if (!request.all) request.names = ResolveNames(key, options);
  request.removeIncomplete = true;
  ExistingOutputs existing(options.replace);
  request.existing = existing.Rule();
  auto outcome = PerformWith(key, options, request, qm::ops::ExtractFromArchive);
  // EndWith ends the command on a failed outcome, so when the existing-files rule refused
  // something, its report is given first, before that can happen.
  if (existing.Refused()) existing.EndRun();
  EndWith(outcome);
  existing.EndRun();
}

// Removing the last entries deletes the archive: the library reports that
// as "Archive is empty.", which is the wanted end here.
void RunRemove(const ArchiveOptions& options, bool extract) {
  // The names are resolved from the list before the removal starts. `extractFirst` turns this into
  // extract-remove.
  RefuseChangingPKArchive(options.archive);
  const ArchiveKey key(options.archive, options.key);
  qm::ops::RemoveRequest request;
  request.names = ResolveNames(key, options);
  request.extractFirst = extract;
  request.removeIncomplete = true;
  request.destination = options.folder.empty() ? "." : options.folder;
  ExistingOutputs existing(options.replace);
  existing.NoteWhenKept("its entry stays in the archive");
  // Only extract-remove writes files, so only it hands the existing-files rule to the request. The
  // note added above explains that a kept file's entry was not removed.
  if (extract) request.existing = existing.Rule();
  auto outcome = PerformWith(key, options, request, qm::ops::RemoveFromArchive);
  if (existing.Refused()) existing.EndRun();
  // Removing the last entries comes back as a failure with QM_ARCHIVE_EMPTY. That case prints a
  // notice to stderr and returns normally instead of going through EndWith, so it does not end as
  // a failure.
  if (outcome.code == QM_ARCHIVE_EMPTY && outcome.failure) {
    std::fprintf(stderr, "qm: the archive is now empty and was deleted: %s\n", qm::console::PrintableText(options.archive).c_str());
    existing.EndRun();
    return;
  }
  EndWith(outcome);
  existing.EndRun();
}

// The library's words for a missing entry do not name it.
void HintWhenEntryMissing(const qm::ops::ArchiveOutcome& outcome, const ArchiveOptions& options,
                          const std::string& entry) {
  // Matches the library's wording by substring, and only on failure; any other message, or changed
  // wording, leaves the hint unset.
  if (outcome.Ok() || outcome.Message().find("Cannot find file in archive") == std::string::npos) return;
  HintOnFailure(qm::console::PrintableText(options.archive) + " holds no entry named " + qm::console::PrintableText(entry) +
                "; 'qm archive list " + qm::console::PrintableText(options.archive) + "' shows its entries");
}

// Whether any process holds a file below `folder` open.
bool HeldOpen(const std::string& folder) {
  namespace fs = std::filesystem;
  // The trailing slash keeps a sibling folder from matching: for folder "/s/open-ab", a file under
  // "/s/open-abc/" does not start with "/s/open-ab/".
  const std::string prefix = folder + "/";
  std::error_code error;
  // Every /proc entry is tried as a process. For non-process entries, and for processes whose fd
  // folder cannot be read, the error_code form yields an empty iteration instead of throwing, so
  // only the fds this user may read are seen.
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd.path(), linkError);
      // `rfind(prefix, 0) == 0` is a starts-with test on the link target.
      if (!linkError && target.string().rfind(prefix, 0) == 0) return true;
    }
  }
  return false;
}

// Copies opened by earlier runs go once no program holds them open. One
// younger than a minute stays: its program may still be starting.
void RemoveEndedCopies(const std::string& sessionFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(sessionFolder, error)) {
    // Only folders whose names start with "open-" are considered, which are the ones
    // PrivateCopyPath creates. Symbolic links are skipped even when they point at a folder, so
    // remove_all is never reached through a link.
    if (entry.path().filename().string().rfind("open-", 0) != 0 || !entry.is_directory(error) ||
        entry.is_symlink(error))
      continue;
    const auto changed = fs::last_write_time(entry.path(), error);
    // A folder is kept when its time cannot be read, when it was written less than a minute ago
    // (one written 30 seconds ago stays), or when some process still holds a file below it.
    if (error || now - changed < std::chrono::minutes(1) || HeldOpen(entry.path().string())) continue;
    fs::remove_all(entry.path(), error);
  }
}

// A folder only the user can enter, in the session's private folder of the
// library under $XDG_RUNTIME_DIR (removed at logout); the opened copy stays
// there for its program.
std::string PrivateCopyPath(const std::string& entry) {
  // If the session folder cannot be used, the command ends here, before the archive is opened or
  // anything is decrypted.
  std::string session, why;
  if (!qm::quick::SessionFolder(session, true, &why))
    throw Failure("cannot use the private folder for opened copies: " + why);
  // Copies left by earlier runs are cleared on each open, before the new folder is made.
  RemoveEndedCopies(session);
  // mkdtemp replaces the trailing XXXXXX with unique characters and creates the folder with mode
  // 0700; `folder.data()` is writable, so the name is filled in place.
  std::string folder = session + "/open-XXXXXX";
  if (!::mkdtemp(folder.data())) throw Failure("cannot create a private folder in " + session);
  // Only the last part of the entry name is kept, split at either separator, so "docs\a.txt" and
  // "docs/a.txt" both give "a.txt". An empty, "." or ".." last part, as for "docs/", becomes
  // "entry", so the path names a file inside the new folder.
  const size_t slash = entry.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
  return qm::platform::JoinPath(folder, name.empty() || name == "." || name == ".." ? "entry" : name);
}

void RunOpen(const ArchiveOptions& options) {
  qm::ops::OpenEntryRequest request;
  // PrivateCopyPath runs before Perform, so the private folder exists before the key is asked for.
  request.name = StoredName(options.entry);
  request.tempPath = PrivateCopyPath(options.entry);
  bool opened = false;
  auto outcome = Perform(options, false, request, [&](const qm::ops::OpenEntryRequest& r) {
    return qm::ops::OpenArchiveEntry(r, &opened);
  });
  // The copy is kept only when the operation succeeded, the library reports that a program opened
  // it, and the file exists; the notice goes to stderr.
  if (outcome.Ok() && opened && qm::platform::FileExists(request.tempPath)) {
    std::fprintf(stderr,
                 "qm: the decrypted copy is %s; it is removed once no program holds it open, at the latest at "
                 "logout\n",
                 qm::console::PrintableText(request.tempPath).c_str());
    return;
  }
  // No program holds the copy: it goes now rather than at logout.
  std::error_code error;
  // FolderPart gives the open-XXXXXX folder, so the whole private folder is removed, not just the
  // copy. Errors from the removal are ignored.
  std::filesystem::remove_all(qm::platform::FolderPart(request.tempPath), error);
  HintWhenEntryMissing(outcome, options, options.entry);
  // A failed outcome ends here with the library's message, after the missing-entry hint was set. A
  // successful outcome that opened nothing goes on to the Failure below, which ends with exit code
  // 1.
  EndWith(outcome);
  throw Failure("no program opened " + qm::console::PrintableText(options.entry) + "; its decrypted copy was removed");
}

void RunReplace(const ArchiveOptions& options) {
  RefuseChangingPKArchive(options.archive);
  qm::ops::ReplaceEntryRequest request;
  request.name = StoredName(options.entry);
  request.source = options.source;
  auto outcome = Perform(options, false, request, qm::ops::ReplaceArchiveEntry);
  // The archive already existed, so `true` is passed, unlike in RunAdd.
  WarnAboutSharedKeyMode(outcome.algMode, true);
  HintWhenEntryMissing(outcome, options, options.entry);
  EndWith(outcome);
}

// An empty name becomes JSON null, which is how a loss with no surviving header is shown. `start`
// and `end` are byte positions, and `end` is the byte after the loss.
nlohmann::json LostJson(const std::string& name, uint64_t start, uint64_t end) {
  return {{"name", name.empty() ? nlohmann::json() : nlohmann::json(SlashedName(name))}, {"start", start}, {"end", end}};
}

// Only a failure at the Open stage ends the command before printing. A failure found while
// checking entries still prints every result, and EndWith at the end then ends the command with
// that failure.
void RunTest(const ArchiveOptions& options) {
  qm::ops::ArchiveRequest request;
  std::vector<qm::ops::EntryCheck> checks;
  auto outcome = Perform(options, false, request,
                         [&](const qm::ops::ArchiveRequest& r) { return qm::ops::TestArchive(r, checks); });
  // The archive could not be opened or the key did not fit: nothing was checked.
  if (!outcome.Ok() && outcome.stage == qm::ops::ArchiveStage::Open) EndWith(outcome);
  if (options.json) {
    nlohmann::json entries = nlohmann::json::array();
    for (const qm::ops::EntryCheck& check : checks) {
      nlohmann::json entry = {{"name", SlashedName(check.name)}, {"ok", check.failure.empty()}};
      if (!check.failure.empty()) {
        // A failed entry's object is replaced by the loss object, so its name can be null, and
        // then gets ok false and the error text.
        entry = LostJson(check.name, check.start, check.end);
        entry["ok"] = false;
        entry["error"] = check.failure;
      }
      entries.push_back(std::move(entry));
    }
    PrintJson({{"archive", options.archive}, {"ok", outcome.Ok()}, {"entries", entries}});
  } else {
    for (const qm::ops::EntryCheck& check : checks) {
      if (check.failure.empty())
        std::printf("ok   %s\n", qm::console::PrintableText(SlashedName(check.name)).c_str());
      else
        std::printf("BAD  %s: %s\n", LostText(check.name, check.start, check.end).c_str(),
                    qm::console::PrintableText(check.failure).c_str());
    }
    // The summary is printed only on success; on failure the BAD lines and EndWith's message
    // report it instead.
    if (outcome.Ok()) std::printf("%zu entries checked, all good\n", checks.size());
  }
  EndWith(outcome);
}

// Reads a damaged archive without changing it and extracts what is intact.
void RunSalvage(const ArchiveOptions& options) {
  // Unlike extract, salvage takes no selectors: every entry that reads intact is written to the
  // destination.
  const ArchiveKey key(options.archive, options.key);
  qm::ops::SalvageRequest request;
  request.destination = options.folder.empty() ? "." : options.folder;
  ExistingOutputs existing(options.replace);
  request.existing = existing.Rule();
  qm::ops::SalvageReport report;
  auto outcome = PerformWith(key, options, request, [&](const qm::ops::SalvageRequest& r) {
    return qm::ops::SalvageArchive(r, report);
  });
  // Same order as in RunExtract: a refusal by the existing-files rule is reported before EndWith
  // can end the command.
  if (existing.Refused()) existing.EndRun();
  // Nothing was read: the archive could not be opened or the key did not fit.
  if (!outcome.Ok() && outcome.stage == qm::ops::ArchiveStage::Open) EndWith(outcome);
  if (options.json) {
    nlohmann::json recovered = nlohmann::json::array(), lost = nlohmann::json::array();
    for (const std::string& name : report.recovered) recovered.push_back(SlashedName(name));
    for (const qm::ops::LostStretch& stretch : report.lost) lost.push_back(LostJson(stretch.name, stretch.start, stretch.end));
    PrintJson({{"archive", options.archive}, {"ok", outcome.Ok()}, {"recovered", recovered}, {"lost", lost}});
  } else {
    for (const std::string& name : report.recovered)
      std::printf("recovered  %s\n", qm::console::PrintableText(SlashedName(name)).c_str());
    for (const qm::ops::LostStretch& stretch : report.lost)
      std::printf("lost       %s\n", LostText(stretch.name, stretch.start, stretch.end).c_str());
    std::printf("%zu recovered, %zu lost\n", report.recovered.size(), report.lost.size());
  }
  EndWith(outcome);
  existing.EndRun();
}

// Every archive subcommand takes the archive as its first positional and the key source options,
// all bound to the one shared ArchiveOptions.
CLI::App* Command(CLI::App& group, const char* name, const char* about,
                  const std::shared_ptr<ArchiveOptions>& options) {
  CLI::App* command = group.add_subcommand(name, about);
  command->add_option("archive", options->archive, "The archive (.qma)")->required();
  AddKeySourceOptions(*command, options->key);
  return command;
}

}  // namespace

// CLI11 runs the callbacks after parsing, when this function has returned; each lambda holds a
// copy of the shared_ptr, which keeps the options alive until then.
void AddArchiveCommands(CLI::App& app) {
  CLI::App* group = app.add_subcommand("archive", "List and change encrypted archives (.qma)");
  group->footer(
      "Entries are chosen alike by list, extract, remove and extract-remove: an entry's name (any case, '/'\n"
      "between folders), a folder's name with or without '/' (everything below it), or a quoted pattern\n"
      "with '*', '?' or '[' ('*' crosses folders: 'docs/*' is everything below docs). A selector that\n"
      "chooses nothing ends the command before anything is changed.");
  // Exactly one archive subcommand must be given; "qm archive" alone is a usage error.
  group->require_subcommand(1);
  auto options = std::make_shared<ArchiveOptions>();

  CLI::App* list = Command(*group, "list",
                           "List the entries, or those the selectors choose: size, packed size, modified time (UTC), "
                           "name, under a header line",
                           options);
  list->add_option("names", options->names, kSelectorsHelp);
  list->add_flag("--json", options->json, "Print a JSON array for scripts");
  list->callback([options] { RunList(*options); });

  CLI::App* test = Command(*group, "test",
                           "Check the key and every entry's checksum and data without writing anything", options);
  test->add_flag("--json", options->json, "Print a JSON object: archive, ok, and each entry's name, ok and error");
  test->callback([options] { RunTest(*options); });

  CLI::App* salvage = Command(*group, "salvage",
                              "Extract every intact entry of a damaged archive, which is only read, and name "
                              "what was lost; exit status 1 when anything was",
                              options);
  salvage->add_option("-C,--directory", options->folder, "Folder to extract into (default: the current one)");
  salvage->add_flag("--json", options->json,
                    "Print a JSON object: archive, ok, the names recovered, and each loss's name (null where no "
                    "header survived), start and end (the byte after it)");
  AddReplaceOptions(*salvage, options->replace);
  salvage->callback([options] { RunSalvage(*options); });

  CLI::App* add = Command(*group, "add", "Add files and folders, creating the archive when it does not exist", options);
  // `add` requires at least one path, while `names` is optional for list and extract, where an
  // empty list means every entry.
  add->add_option("paths", options->names, "Files or folders to add")->required();
  add->add_option("--base", options->folder, "Folder that stored names are relative to (default: each path's folder)");
  add->add_flag("--wipe", options->wipe, "Wipe each original once its entry stands (default: the WIPE setting)");
  AddCipherOptions(*add, options->cipher, true);
  add->callback([options] { RunAdd(*options); });

  CLI::App* extract = Command(*group, "extract", "Extract the named entries, or all of them", options);
  extract->add_option("names", options->names, std::string(kSelectorsHelp) + " (default: every entry)");
  extract->add_option("-C,--directory", options->folder, "Folder to extract into (default: the current one)");
  AddReplaceOptions(*extract, options->replace);
  extract->callback([options] { RunExtract(*options); });

  CLI::App* remove = Command(*group, "remove", "Remove the named entries", options);
  remove->add_option("names", options->names, kSelectorsHelp)->required();
  remove->callback([options] { RunRemove(*options, false); });

  CLI::App* extractRemove = Command(*group, "extract-remove", "Extract the named entries, then remove them", options);
  extractRemove->add_option("names", options->names, kSelectorsHelp)->required();
  extractRemove->add_option("-C,--directory", options->folder, "Folder to extract into (default: the current one)");
  AddReplaceOptions(*extractRemove, options->replace);
  extractRemove->callback([options] { RunRemove(*options, true); });

  CLI::App* open = Command(*group, "open", "Open one entry with the desktop's program for its type", options);
  open->add_option("name", options->entry, "Entry name")->required();
  open->callback([options] { RunOpen(*options); });

  CLI::App* replace = Command(*group, "replace", "Replace an entry by a file, keeping the entry's name", options);
  replace->add_option("name", options->entry, "Entry name")->required();
  replace->add_option("source", options->source, "The file that replaces it")->required();
  replace->callback([options] { RunReplace(*options); });
}
