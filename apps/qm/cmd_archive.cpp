// qm archive: list, add to, extract from, remove from, open and replace
// entries of an encrypted archive (.qma).
#include <CLI/CLI.hpp>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands.h"
#include "config/qm_registry.h"
#include "engine/archive/archive_processor.h"
#include "file_progress.h"
#include "frame/qm_exception.h"
#include "key_source.h"
#include "platform/file.h"
#include "platform/paths.h"

using namespace qmcli;

namespace {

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
};

// An operation on an open processor with its key and progress in place.
template <typename Work>
void WithProcessor(const ArchiveOptions& options, bool confirmKey, Work work) {
  const KeySource key(options.key, confirmKey);
  CArchiveProcessor processor;
  processor.SetShowFailures(false);
  FileProgress progress;
  processor.SetProgress(&progress.Sink());
  work(processor, key.Material(), uint8_t(key.Kind()));
}

std::string ModifiedText(const FILETIME& time) {
  return qm::platform::FormatFileTime(time, "%Y-%m-%dT%H:%M:%SZ", false);
}

void PrintList(const CArchiveProcessor& processor, bool json) {
  const std::vector<std::string> names = processor.Names();
  if (json) std::printf("[");
  for (size_t i = 0; i < names.size(); ++i) {
    const CFileInfo& entry = *processor.Find(names[i]);
    if (json)
      std::printf("%s{\"name\":%s,\"size\":%u,\"packed\":%u,\"modified\":\"%s\"}", i ? "," : "",
                  JsonString(entry.m_fullPath).c_str(), entry.m_size, entry.m_packedSize,
                  ModifiedText(entry.m_lastWrite).c_str());
    else
      std::printf("%12u %12u  %s  %s\n", entry.m_size, entry.m_packedSize, ModifiedText(entry.m_lastWrite).c_str(),
                  entry.m_fullPath.c_str());
  }
  if (json) std::printf("]\n");
}

void RunList(const ArchiveOptions& options) {
  WithProcessor(options, false, [&](CArchiveProcessor& processor, const void* material, uint8_t kind) {
    processor.OpenArchive(options.archive, material, kind, 0, false);
    processor.LoadArchiveList();
    PrintList(processor, options.json);
  });
}

void RunAdd(const ArchiveOptions& options) {
  const bool exists = qm::platform::FileExists(options.archive);
  const uint8_t code = ResolveCode(options.cipher);
  WithProcessor(options, !exists, [&](CArchiveProcessor& processor, const void* material, uint8_t kind) {
    processor.SetWipeOriginal(options.wipe || CQMRegistry().GetWipeOriginal() != 0);
    processor.AddFiles(options.archive, options.folder, options.names, material, kind, code);
  });
}

void RunExtract(const ArchiveOptions& options) {
  const std::string destination = options.folder.empty() ? "." : options.folder;
  WithProcessor(options, false, [&](CArchiveProcessor& processor, const void* material, uint8_t kind) {
    if (options.names.empty())
      processor.ExtractAll(options.archive, destination, material, kind);
    else
      processor.ExtractSome(options.archive, options.names, destination, material, kind);
  });
}

// Removing the last entries deletes the archive: the library reports that
// as "Archive is empty.", which is the wanted end here.
template <typename Work>
void Removing(const ArchiveOptions& options, Work work) {
  try {
    WithProcessor(options, false, work);
  } catch (CException* failure) {
    auto* qm = dynamic_cast<CQMException*>(failure);
    if (!qm || qm->Code() != QM_ARCHIVE_EMPTY) throw;
    failure->Delete();
    std::fprintf(stderr, "qm: the archive is now empty and was deleted: %s\n", options.archive.c_str());
  }
}

void RunRemove(const ArchiveOptions& options, bool extract) {
  const std::string destination = options.folder.empty() ? "." : options.folder;
  Removing(options, [&](CArchiveProcessor& processor, const void* material, uint8_t kind) {
    if (extract)
      processor.ExtractAndRemove(options.archive, options.names, destination, material, kind);
    else
      processor.RemoveSome(options.archive, options.names, material, kind);
  });
}

// A folder only the user can enter, in the session's runtime folder when
// there is one; the opened copy stays there for its program.
std::string PrivateCopyPath(const std::string& entry) {
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  std::string pattern = std::string(runtime && *runtime ? runtime : "/tmp") + "/qm-open-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw Failure("cannot create a private folder for the opened copy");
  const size_t slash = entry.rfind('\\');
  const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
  return qm::platform::JoinPath(pattern, name.empty() || name == "." || name == ".." ? "entry" : name);
}

void RunOpen(const ArchiveOptions& options) {
  const std::string copy = PrivateCopyPath(options.entry);
  WithProcessor(options, false, [&](CArchiveProcessor& processor, const void* material, uint8_t kind) {
    processor.OpenEntry(options.archive, options.entry, copy, material, kind);
  });
}

void RunReplace(const ArchiveOptions& options) {
  WithProcessor(options, false, [&](CArchiveProcessor& processor, const void* material, uint8_t kind) {
    processor.ReplaceEntry(options.archive, options.entry, options.source, material, kind);
  });
}

CLI::App* Command(CLI::App& group, const char* name, const char* about,
                  const std::shared_ptr<ArchiveOptions>& options) {
  CLI::App* command = group.add_subcommand(name, about);
  command->add_option("archive", options->archive, "The archive (.qma)")->required();
  AddKeySourceOptions(*command, options->key);
  return command;
}

}  // namespace

void AddArchiveCommands(CLI::App& app) {
  CLI::App* group = app.add_subcommand("archive", "List and change encrypted archives (.qma)");
  group->require_subcommand(1);
  auto options = std::make_shared<ArchiveOptions>();

  CLI::App* list = Command(*group, "list", "List the entries: size, packed size, modified time (UTC), name", options);
  list->add_flag("--json", options->json, "Print a JSON array for scripts");
  list->callback([options] { RunList(*options); });

  CLI::App* add = Command(*group, "add", "Add files and folders, creating the archive when it does not exist", options);
  add->add_option("paths", options->names, "Files or folders to add")->required();
  add->add_option("--base", options->folder, "Folder that stored names are relative to (default: each path's folder)");
  add->add_flag("--wipe", options->wipe, "Wipe each original once its entry stands (default: the WIPE setting)");
  AddCipherOptions(*add, options->cipher, true);
  add->callback([options] { RunAdd(*options); });

  CLI::App* extract = Command(*group, "extract", "Extract the named entries, or all of them", options);
  extract->add_option("names", options->names, "Entry names (default: every entry)");
  extract->add_option("-C,--directory", options->folder, "Folder to extract into (default: the current one)");
  extract->callback([options] { RunExtract(*options); });

  CLI::App* remove = Command(*group, "remove", "Remove the named entries", options);
  remove->add_option("names", options->names, "Entry names")->required();
  remove->callback([options] { RunRemove(*options, false); });

  CLI::App* extractRemove = Command(*group, "extract-remove", "Extract the named entries, then remove them", options);
  extractRemove->add_option("names", options->names, "Entry names")->required();
  extractRemove->add_option("-C,--directory", options->folder, "Folder to extract into (default: the current one)");
  extractRemove->callback([options] { RunRemove(*options, true); });

  CLI::App* open = Command(*group, "open", "Open one entry with the desktop's program for its type", options);
  open->add_option("name", options->entry, "Entry name")->required();
  open->callback([options] { RunOpen(*options); });

  CLI::App* replace = Command(*group, "replace", "Replace an entry by a file, keeping the entry's name", options);
  replace->add_option("name", options->entry, "Entry name")->required();
  replace->add_option("source", options->source, "The file that replaces it")->required();
  replace->callback([options] { RunReplace(*options); });
}
