// qm verify: encrypted files and archives checked (key, checksums, every
// chunk) as decrypting them would, without writing anything.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli_common.h"
#include "entry_names.h"
#include "commands.h"
#include "console/console_progress.h"
#include "file_needs_check.h"
#include "file_progress.h"
#include "key_source.h"
#include "operands.h"
#include "operations/archive_ops.h"
#include "operations/file_operations.h"
#include "operations/file_needs.h"
#include "platform/qmmisc.h"

using namespace qmcli;

namespace {

// The command's operands and key-source choices, filled in by CLI11 while it parses and read by
// RunVerify once parsing is done.
struct VerifyOptions {
  std::vector<std::string> files;
  KeySourceOptions key;
};

// A key source counts as given when a key file or passphrase file is named, a descriptor of 0 or
// above is set, or the session is asked for; a negative descriptor counts as none.
bool AnySourceGiven(const KeySourceOptions& key) {
  return !key.keyFile.empty() || !key.passphraseFile.empty() || key.passphraseFd >= 0 || key.session;
}

// True when every encrypted file checked out; the run shows its own failure.
bool VerifyFiles(const std::vector<std::string>& files, const KeySource* key) {
  // All plain encrypted files go into one DecryptRequest, and checkOnly makes the run check them
  // without writing anything.
  qm::ops::DecryptRequest request;
  request.paths = files;
  request.checkOnly = true;
  // The askKey callback is set only when a shared key was read, and then it hands the same key
  // material to every file that asks and accepts it.
  if (key)
    request.askKey = [key](bool, const std::string&, qm::ops::KeyMaterial& material) {
      key->CopyTo(material);
      return true;
    };
  qm::ops::Outcome outcome;
  {
    FileProgress progress;
    request.progress = &progress.Sink();
    request.view = &progress.View();
    outcome = qm::ops::DecryptFiles(request);
  }
  if (outcome.Ok()) {
    std::printf("%u encrypted file(s) checked, all good\n", outcome.done);
    return true;
  }
  // A failure that the run already showed is marked as reported, so it is not printed a second
  // time.
  if (!outcome.reported) PrintError(outcome.Message());
  return false;
}

// publicKey is set when ExamineFile says the file needs a private key.
struct ArchiveToCheck {
  std::string path;
  bool publicKey = false;  // opens with the private key's password
};

bool VerifyArchive(const ArchiveToCheck& toCheck, const VerifyOptions& options, const KeySource* given) {
  const std::string& archive = toCheck.path;
  // A public-key archive opens with the private key's password, whatever key the other files take.
  std::unique_ptr<ArchiveKey> own;
  // The archive gets its own ArchiveKey when no shared key was read or when it is a public-key
  // archive. The request then uses that key's Path(), which may differ from the path the user
  // gave.
  if (!given || toCheck.publicKey) own = std::make_unique<ArchiveKey>(archive, options.key);
  qm::ops::ArchiveRequest request;
  request.archive = own ? own->Path() : archive;
  if (own)
    own->CopyTo(request.key);
  else
    given->CopyTo(request.key);
  std::vector<qm::ops::EntryCheck> checks;
  qm::ops::ArchiveOutcome outcome;
  {
    FileProgress progress;
    request.progress = &progress.Sink();
    outcome = qm::ops::TestArchive(request, checks);
    // Complete is called only on success, so a good run ends at 100 % even when its steps fell
    // short of the range.
    if (outcome.Ok()) progress.Complete();
  }
  // Each entry whose failure text is not empty gets one error line, naming the archive and the
  // LostText span, before the summary.
  for (const qm::ops::EntryCheck& check : checks)
    if (!check.failure.empty()) PrintError(qm::console::PrintableText(archive) + ": " + LostText(check.name, check.start, check.end) + ": " + qm::console::PrintableText(check.failure));
  if (outcome.Ok()) {
    std::printf("%s: %zu entries checked, all good\n", qm::console::PrintableText(archive).c_str(), checks.size());
    return true;
  }
  PrintError(archive + ": " + outcome.Message());
  return false;
}

void RunVerify(const VerifyOptions& options) {
  std::vector<std::string> files;
  std::vector<ArchiveToCheck> archives;
  bool good = true;
  // Each file is examined once. One that no secret opens, or not the one
  // given, is told by name and left out.
  for (const std::string& path :
       ExpandOperands(options.files, FolderFiles::EncryptedOrArchive, "; nothing was checked").files) {
    const qm::ops::FileFacts facts = qm::ops::ExamineFile(path);
    // A file with no fitting secret is reported and left out, but the loop keeps going, so every
    // problem is named in one run.
    const std::string problem = FittingSecretProblem(facts, path, options.key, WithoutSource::AsksWhatFits);
    if (!problem.empty()) {
      PrintError(problem);
      good = false;
      continue;
    }
    // A file that needs a private key is handled as an archive. Files that GetFileKind calls
    // archives go the same way, and the rest are plain encrypted files.
    const bool publicKey = facts.need == qm::ops::FileNeed::PrivateKey;
    if (publicKey || qmmisc::GetFileKind(path.c_str()) == qmmisc::kArchiveFile)
      archives.push_back({path, publicKey});
    else
      files.push_back(path);
  }
  std::unique_ptr<KeySource> key;
  // Read once for every file and plain archive; a public-key archive reads its password itself.
  const bool shared = !files.empty() || std::any_of(archives.begin(), archives.end(),
                                                    [](const ArchiveToCheck& archive) { return !archive.publicKey; });
  if (AnySourceGiven(options.key) && shared) key = std::make_unique<KeySource>(options.key, false);
  // The check comes before "&& good", so an earlier failure never skips it, and every archive is
  // still tested after one has failed.
  good = (files.empty() || VerifyFiles(files, key.get())) && good;
  for (const ArchiveToCheck& archive : archives) good = VerifyArchive(archive, options, key.get()) && good;
  if (!good) throw Failure("not everything checked out");
}

}  // namespace

void AddVerifyCommand(CLI::App& app) {
  // The options live in a shared_ptr held by the callback, so they outlive this function.
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* command = app.add_subcommand(
      "verify",
      "Check encrypted files and archives (a folder: every one below it): the key, every checksum and every entry's data, as decrypting would, "
      "without writing anything (exit 1 when anything is damaged or the key does not fit)");
  command->add_option("files", options->files, "Encrypted files (.qmp), archives (.qma), folders, or quoted patterns")->required();
  AddKeySourceOptions(*command, options->key);
  command->callback([options] { RunVerify(*options); });
}
