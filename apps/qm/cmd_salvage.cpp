// qm salvage: the intact front of a damaged encrypted file (.qmp).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "cli_common.h"
#include "commands.h"
#include "console/console_progress.h"
#include "existing_outputs.h"
#include "file_needs_check.h"
#include "file_progress.h"
#include "frame/qm_exception.h"
#include "json_output.h"
#include "key_source.h"
#include "operations/file_salvage.h"
#include "outcome_print.h"
#include "platform/qmmisc.h"

using namespace qmcli;

namespace {

// The key and replace option groups are filled by AddKeySourceOptions and AddReplaceOptions.
struct SalvageOptions {
  std::string file;
  bool json = false;
  KeySourceOptions key;
  ReplaceOptions replace;
};

void RunSalvage(const SalvageOptions& options) {
  // Read as one file, an archive would give up all but its first entry.
  if (qmmisc::GetFileKind(options.file.c_str()) == qmmisc::kArchiveFile)
    throw Failure(qm::console::PrintableText(options.file) +
                  " is an archive; 'qm archive salvage' recovers its intact entries");
  // The file is checked against the key options before KeySource reads any secret, so a mismatch
  // stops the run without asking anything.
  RequireFittingSecret(options.file, options.key, WithoutSource::AsksPassphrase);
  const KeySource key(options.key, false);
  qm::ops::SalvageFileRequest request;
  request.path = options.file;
  key.CopyTo(request.key);
  ExistingOutputs existing(options.replace);
  // The replacement rule goes to the operation; whether it was refused is checked once the
  // operation returns.
  request.existing = existing.Rule();
  qm::ops::FileSalvageReport report;
  qm::ops::Outcome outcome;
  {
    FileProgress progress;
    request.progress = &progress.Sink();
    outcome = qm::ops::SalvageFile(request, report);
  }
  // A refused replacement ends the run before anything is printed about the salvage.
  if (existing.Refused()) existing.EndRun();
  // A bad checksum still means the file was read up to the damage, so the report is shown; any
  // other error skips it and goes straight to EndWith.
  const bool looked = outcome.Ok() || outcome.code == QM_BAD_CHECKSUM;
  if (looked && options.json) {
    PrintJson({{"file", options.file},
               {"ok", outcome.Ok()},
               {"output", report.written ? nlohmann::json(report.output) : nlohmann::json()},
               {"bytes", report.bytes},
               {"pieces", report.pieces},
               {"expected_pieces", report.expected},
               {"checked", report.checked}});
  } else if (looked && report.written) {
    // For example: "kept 131072 bytes (2 of 5 pieces) in NAME".
    std::printf("kept %llu bytes (%llu of %llu pieces) in %s\n", static_cast<unsigned long long>(report.bytes),
                static_cast<unsigned long long>(report.pieces), static_cast<unsigned long long>(report.expected),
                qm::console::PrintableText(report.output).c_str());
  }
  // EndWith handles the outcome first; EndRun comes after it.
  EndWith(outcome);
  existing.EndRun();
}

}  // namespace

void AddSalvageCommand(CLI::App& app) {
  auto options = std::make_shared<SalvageOptions>();
  CLI::App* command = app.add_subcommand(
      "salvage",
      "Keep what a damaged encrypted file still holds: the 64 KiB pieces before the damage are written to the "
      "file's name without .qmp plus .partial, beside it; exit status 1 when anything was lost");
  command->add_option("file", options->file, "The damaged encrypted file (.qmp)")->required();
  command->add_flag("--json", options->json,
                    "Print a JSON object: file, ok, output (null when nothing was written), bytes, pieces, "
                    "expected_pieces and checked (false when the kept data could not be checked)");
  AddKeySourceOptions(*command, options->key);
  AddReplaceOptions(*command, options->replace);
  command->callback([options] { RunSalvage(*options); });
}
