#include "quick/quick_encrypt.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "config/first_run.h"
#include "config/qm_registry.h"
#include "config/value_names.h"
#include "engine/files/entry_questions.h"
#include "engine/format/entry_probes.h"
#include "engine/format/format_constants.h"
#include "frame/qm_exception.h"
#include "operations/archive_ops.h"
#include "operations/key_operations.h"
#include "platform/file.h"
#include "platform/file_processor.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "progress/sink.h"
#include "quick/session_key.h"

namespace qm::quick {
namespace {

using ops::KeyMaterial;
using ops::Outcome;
using ops::Status;

constexpr int kDestinationFailed = 2;  // code 2: the destination cannot be had

// The front end's sink, which also reports a break once the running flag is
// cleared, so every loop of the engine stops at its next check (code 56).
class RunSink final : public progress::Sink {
 public:
  RunSink(progress::Sink* inner, const std::atomic<bool>* running) : m_inner(inner), m_running(running) {}
  void SetRange(uint64_t total) override { progress::SetRange(m_inner, total); }
  void Step(uint64_t amount) override { progress::Step(m_inner, amount); }
  void ShowLabel(const std::string& text) override { progress::ShowLabel(m_inner, text); }
  bool Pump() override {
    const bool going = m_inner ? m_inner->Pump() : true;
    return going && Running();
  }
  bool Running() const { return !m_running || m_running->load(); }

 private:
  progress::Sink* m_inner;
  const std::atomic<bool>* m_running;
};

std::string Format(const char* pattern, const std::string& subject) {
  std::string text = pattern;
  return text.replace(text.find("%s"), 2, subject);
}

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && EndsWithSeparator(path)) path.pop_back();
  return path;
}

uint8_t QuickByte(const char* name) {
  CQMRegistry quick(HKEY_CURRENT_USER, encreg::szEncRegQuick);
  unsigned char value = 0;
  if (!quick.ReadBYTEEx(name, &value, nullptr)) return 0;
  return value;
}

FILETIME Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return platform::FileTimeFromUnix(now.tv_sec, uint32_t(now.tv_usec) * 1000);
}

// Asks the missing-destination question; Yes opens the Quick Encrypt page.
// A front end that cannot open Preferences is told what is missing instead.
Outcome Missing(const QuickRequest& request, const char* pattern, const std::string& subject) {
  const std::string text = Format(pattern, subject);
  const unsigned flags = pattern == kKeyFolderMissingText ? MB_YESNO | MB_ICONQUESTION : MB_YESNO | MB_ICONERROR;  // the stop icon
  if (request.missing)
    request.missing(pattern == kKeyFolderMissingText ? MissingSetting::KeyFolder
                    : pattern == kFolderMissingText  ? MissingSetting::DestinationFolder
                                                     : MissingSetting::DestinationArchive,
                    subject);
  else if (platform::Ui().MessageBox(request.owner, text, qmmisc::szAppName, flags) == IDYES)
    platform::Ui().ShowPreferences(request.owner, kQuickEncryptPage);
  Outcome outcome;
  outcome.status = Status::Refused;
  outcome.text = text;
  outcome.subject = subject;
  outcome.reported = true;
  return outcome;
}

// The session's secret when Quick Encrypt is told to use it and the
// manager holds one; the manager's absence has been shown (and "SESSION"
// turned off) when it is not there.
bool SessionKey(KeyMaterial& key) {
  if (CQMRegistry().GetSession() == 0 || QuickByte(qmQuickReg::szBSession) == 0) return false;
  return LoadSessionKey(key);
}

// The archive's own secret, through the UI port.
bool AskThroughUi(bool keyBased, const std::string& archive, KeyMaterial& key) {
  if (!keyBased) {
    platform::Secret passphrase;
    if (!platform::Ui().AskPassphrase("Passphrase for " + archive, false, passphrase)) return false;
    key.kind = crypto::KeyKind::Passphrase;
    return key.bytes.Assign(passphrase.c_str(), passphrase.size());
  }
  platform::FileDialogRequest dialog;
  dialog.title = "Key file for " + archive;
  dialog.filters = {{"Quillmark key files (*.qmk)", "*.qmk"}, {"All files (*.*)", "*.*"}};
  dialog.mustExist = true;
  std::string keyFile;
  if (!platform::Ui().OpenFile(nullptr, dialog, keyFile)) return false;
  key.kind = crypto::KeyKind::KeyFile;
  return key.bytes.Assign(keyFile);
}

// Whether the archive's entries were written with a key rather than a
// passphrase; an archive whose first entry cannot be read asks for a
// passphrase and fails its key check.
bool ArchiveIsKeyBased(const std::string& archive) {
  try {
    platform::File file = platform::File::Open(archive, platform::Access::Read, platform::Share::Read,
                                               platform::Disposition::OpenExisting);
    if (!file.IsOpen()) return false;
    return (engine::ReadEntryFlags(file) & engine::kFlagKeyBased) != 0;
  } catch (CException* failure) {
    failure->Delete();
    return false;
  }
}

Outcome IntoArchive(const QuickRequest& request, const Destination& destination, RunSink& sink) {
  ops::AddToArchiveRequest add;
  add.archive = destination.path;
  add.files = request.paths;
  add.progress = &sink;
  const bool session = SessionKey(add.key);
  if (request.report) request.report->sessionKey = session;
  if (!session) {
    const ops::KeyQuestion& ask = request.askArchiveKey ? request.askArchiveKey : ops::KeyQuestion(AskThroughUi);
    if (!ask(ArchiveIsKeyBased(destination.path), destination.path, add.key)) {
      Outcome outcome;
      outcome.status = Status::Cancelled;
      return outcome;
    }
  }
  // Opening for adding checks the key against the archive before any entry
  // is written, so a wrong secret adds nothing.
  ops::ArchiveOutcome added = ops::AddToArchive(add);
  if (request.report && added.done != 0) request.report->addedTo = destination.path;
  return std::move(static_cast<Outcome&>(added));
}

// The keys of a run into a folder: the session's, or new ones, each written
// to its key file before it encrypts anything.
class FolderKeys {
 public:
  explicit FolderKeys(const QuickRequest& request) : m_request(request) {}

  // Reads the key policy; the refusal to give when the key folder is missing.
  std::optional<Outcome> Prepare() {
    if (SessionKey(m_session)) {
      m_useSession = true;
      if (m_request.report) m_request.report->sessionKey = true;
      return std::nullopt;
    }
    m_perFile = QuickByte(qmQuickReg::szBNewKey) != 0;
    m_byName = QuickByte(qmQuickReg::szBNaming) != 0;
    char folder[MAX_PATH] = {};
    unsigned long size = sizeof folder;
    if (config::CopyKeyFolder(folder, &size) == 1) m_keyFolder = folder;
    const std::string stored = m_keyFolder;
    m_keyFolder = WithoutTrailingSeparators(m_keyFolder);
    if (m_keyFolder.empty() || !platform::FolderExists(m_keyFolder))
      return Missing(m_request, kKeyFolderMissingText, stored);
    return std::nullopt;
  }

  bool PerFile() const { return !m_useSession && m_perFile; }

  // The key for the files of `source`: the session's, the run's (made on
  // first use, named after that file) or a new one of its own.
  void KeyFor(const std::string& source, KeyMaterial& key) {
    if (m_useSession) {
      key.kind = m_session.kind;
      key.bytes.CopyFrom(m_session.bytes);
      return;
    }
    if (m_perFile || m_runKey.empty()) {
      const std::string path = NewKeyFile(source);
      if (!m_perFile) m_runKey = path;
      key.kind = crypto::KeyKind::KeyFile;
      if (!key.bytes.Assign(path)) ThrowQM(QM_CREATE_FAILED, path);
      return;
    }
    key.kind = crypto::KeyKind::KeyFile;
    if (!key.bytes.Assign(m_runKey)) ThrowQM(QM_CREATE_FAILED, m_runKey);
  }

  // A key file no output was written with is of no use: removed.
  void Discard(const KeyMaterial& key) {
    if (m_useSession || key.kind != crypto::KeyKind::KeyFile) return;
    std::remove(key.bytes.c_str());
    if (m_runKey == key.bytes.c_str()) m_runKey.clear();
    std::erase(m_made, std::string(key.bytes.c_str()));
  }

  // The key files made and kept, in the order they were made.
  const std::vector<std::string>& Made() const { return m_made; }

 private:
  std::string NewKeyFile(const std::string& source) {
    ops::KeyFileRequest generate;
    generate.algMode = CQMRegistry().GetMode();
    generate.path = KeyFilePath(m_keyFolder, source, m_byName, Now());
    Outcome made = ops::GenerateKeyFile(generate);
    made.Rethrow();
    m_made.push_back(generate.path);
    return generate.path;
  }

  const QuickRequest& m_request;
  KeyMaterial m_session;
  bool m_useSession = false;
  bool m_perFile = false;
  bool m_byName = false;
  std::string m_keyFolder;
  std::string m_runKey;
  std::vector<std::string> m_made;
};

// One encrypt run of `sources` into the folder (or one new archive there)
// with one key; the counts are added to `total`.
bool EncryptInto(const Destination& destination, bool intoArchive, const std::vector<std::string>& sources,
                 const ops::ExistingOutputRule& existing, FolderKeys& keys, RunSink& sink, Outcome& total) {
  ops::EncryptRequest encrypt;
  encrypt.paths = sources;
  encrypt.progress = &sink;
  encrypt.existing = existing;
  const std::string first = WithoutTrailingSeparators(sources.front());
  encrypt.prepare = [&](const ops::SourceSummary& summary, ops::EncryptRequest& run) {
    const std::string named = platform::JoinPath(destination.path, platform::FileNamePart(first));
    if (intoArchive)
      run.output = qmmisc::WithKindExtension(named, qmmisc::kArchiveFile, qmmisc::ExtensionUse::Append);
    else if (summary.files == 1)  // a file: its folders were opened before
      run.output = qmmisc::WithKindExtension(named, qmmisc::kEncryptedFile, qmmisc::ExtensionUse::Append);
    else
      run.output = destination.path;
    keys.KeyFor(first, run.key);
    return true;
  };
  Outcome outcome = intoArchive ? ops::EncryptIntoArchive(encrypt) : ops::EncryptFiles(encrypt);
  if (outcome.done == 0) keys.Discard(encrypt.key);
  total.done += outcome.done;
  total.skipped += outcome.skipped;
  if (outcome.Ok()) return true;
  const unsigned done = total.done, skipped = total.skipped;
  total = std::move(outcome);
  total.done = done;
  total.skipped = skipped;
  return false;
}

// Quick Encrypt asks before it replaces any output, whatever "OVERWRITE"
// says, and one run's outputs never replace each other (its files may come
// from several folders into one).
ops::ExistingOutputRule AskBeforeReplacing(const QuickRequest& request) {
  ops::ExistingOutputRule rule;
  rule.rule = ops::ExistingRule::Ask;
  rule.landed = std::make_shared<ops::LandedOutputs>();
  rule.ask = [&request](std::string& path) {
    if (request.askReplace) return request.askReplace(path);
    // Replacing destroys what stands: Enter answers No.
    return platform::Ui().MessageBox(request.owner, path + "\n\n" + engine::kExistsText, qmmisc::szAppName,
                                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  };
  return rule;
}

Outcome IntoFolder(const QuickRequest& request, const Destination& destination, RunSink& sink) {
  FolderKeys keys(request);
  if (std::optional<Outcome> refused = keys.Prepare()) return std::move(*refused);
  Outcome total;
  const ops::ExistingOutputRule existing = AskBeforeReplacing(request);
  // Told on every way out, a failure's included: what was made stays made.
  struct Told {
    const QuickRequest& request;
    const ops::LandedOutputs& landed;
    const FolderKeys& keys;
    ~Told() {
      if (!request.report) return;
      request.report->outputs = landed.Paths();
      request.report->keyFiles = keys.Made();
    }
  } told{request, *existing.landed, keys};
  const bool intoArchive = CQMRegistry().GetIntoSingle() != 0;
  if (intoArchive) {
    EncryptInto(destination, true, request.paths, existing, keys, sink, total);
    return total;
  }
  // Folders are opened into their files here, as the encrypt command would
  // open them, so each file is named (and keyed) on its own.
  CFileProcessor gathered(request.owner);
  for (const std::string& path : request.paths) {
    if (gathered.AddFile(path, "", 0) != 0) continue;
    total.status = Status::Refused;
    total.code = QM_OPEN_FAILED;
    total.subject = path;
    return total;
  }
  std::vector<std::string> files;
  for (int i = 0; i < gathered.GetFileCount(); ++i) files.push_back(gathered.At(unsigned(i))->m_fullPath);
  if (files.empty()) {
    total.status = Status::Refused;
    total.code = QM_NO_FILES;
    return total;
  }
  if (!keys.PerFile()) {
    EncryptInto(destination, false, files, existing, keys, sink, total);
    return total;
  }
  for (const std::string& source : files) {
    if (!EncryptInto(destination, false, {source}, existing, keys, sink, total)) break;
  }
  return total;
}

}  // namespace

std::string ItemName(int item) { return "Quick Item " + std::to_string(item); }

Destination ResolveDestination(int command, const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  if (command == kFolderOfFirstCommand) {
    const std::string first = paths.empty() ? std::string() : WithoutTrailingSeparators(paths.front());
    if (first.empty() || !platform::PathExists(first)) ThrowQM(kDestinationFailed, first);
    std::error_code error;
    const fs::path absolute = fs::absolute(first, error);
    if (error) ThrowQM(kDestinationFailed, first);
    return {absolute.parent_path().string(), true};
  }
  if (command < kFolderOfFirstCommand) ThrowQM(kDestinationFailed, "Quick Encrypt command " + std::to_string(command));
  const std::string name = ItemName(command - kFolderOfFirstCommand);
  CQMRegistry quick(HKEY_CURRENT_USER, encreg::szEncRegQuick);
  char value[MAX_PATH] = {};
  unsigned long size = sizeof value;
  if (!quick.IsOpen() || !quick.ReadString(name.c_str(), value, &size, nullptr)) ThrowQM(kDestinationFailed, name);
  const std::string text(value, ::strnlen(value, sizeof value));
  if (text.size() < 2) ThrowQM(kDestinationFailed, name);
  if (EndsWithSeparator(text)) return {WithoutTrailingSeparators(text), true};
  return {text, false};
}

std::string KeyFilePath(const std::string& keyFolder, const std::string& source, bool byName, FILETIME now) {
  auto path = [&](const std::string& name) {
    return platform::JoinPath(keyFolder, name + qmmisc::szQMKeyExt);
  };
  if (byName) {
    std::string name = platform::FileNamePart(WithoutTrailingSeparators(source));
    for (unsigned next = 1; platform::PathExists(path(name)); ++next) name += std::to_string(next);
    return path(name);
  }
  for (;;) {
    char text[32];
    std::snprintf(text, sizeof text, "%x%x", now.dwHighDateTime, now.dwLowDateTime);
    const std::string name = std::string(text).substr(0, 8);
    if (!platform::PathExists(path(name))) return path(name);
    ++now.dwHighDateTime;
    ++now.dwLowDateTime;
  }
}

Outcome QuickEncrypt(const QuickRequest& request) {
  if (request.paths.empty()) {
    Outcome outcome;
    outcome.status = Status::Refused;
    outcome.code = QM_NO_FILES;
    outcome.failure.reset(new CQMException(QM_NO_FILES, nullptr, nullptr));
    return outcome;
  }
  Destination destination;
  Outcome resolved = ops::Attempt([&] { destination = ResolveDestination(request.command, request.paths); });
  if (!resolved.Ok()) return resolved;

  RunSink sink(request.progress, request.running);
  Outcome result;
  Outcome caught = ops::Attempt([&] {
    if (destination.folder && !platform::FolderExists(destination.path))
      result = Missing(request, kFolderMissingText, destination.path + "/");
    else if (destination.folder)
      result = IntoFolder(request, destination, sink);
    else if (!platform::FileExists(destination.path))
      result = Missing(request, kArchiveMissingText, destination.path);
    else
      result = IntoArchive(request, destination, sink);
  });
  Outcome& outcome = caught.Ok() ? result : caught;
  // A refusal nobody has shown yet (a source that cannot be read) is held as
  // the library's failure, so every front end reports it as it reports those.
  if (outcome.status == Status::Refused && !outcome.reported && !outcome.failure && outcome.code != 0)
    outcome.failure.reset(new CQMException(outcome.code, outcome.subject.c_str(), nullptr));
  return std::move(outcome);
}

}  // namespace qm::quick
