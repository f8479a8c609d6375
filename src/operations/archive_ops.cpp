#include "operations/archive_ops.h"

#include "engine/format/piece_buffers.h"


#include <cstring>
#include <memory>
#include <utility>

#include "config/qm_registry.h"
#include "engine/archive/archive_processor.h"
#include "engine/format/archive_salvage.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace qm::ops {

namespace {

const void* MaterialOf(const ArchiveRequest& request) { return request.key.Pointer(); }

// One processor per operation, with the request's progress in place.
struct Run {
  explicit Run(const ArchiveRequest& request) : request(request) { processor.SetProgress(request.progress); }

  // Entries one after another reuse the chunk buffers of the one before.
  engine::PieceBufferRun buffers;
  // The rule for local files that extracting would write over.
  std::unique_ptr<OutputPolicy> policy;

  // Runs one stage; false (with the outcome filled) when it did not end well.
  bool Stage(ArchiveStage stage, const std::function<void()>& work) {
    Outcome attempt = Attempt(work);
    if (attempt.Ok()) return true;
    static_cast<Outcome&>(outcome) = std::move(attempt);
    outcome.stage = stage;
    return false;
  }

  bool OpenAndLoad() {
    return Stage(ArchiveStage::Open,
                 [&] { processor.OpenAndLoad(request.archive, MaterialOf(request), request.key.KindByte()); });
  }

  // Refuses the names when one of them matches several entries that differ
  // only in case and none exactly.
  bool Unambiguous(const std::vector<std::string>& names) {
    const std::string ambiguity = processor.Ambiguity(names);
    if (ambiguity.empty()) return true;
    outcome.status = Status::Refused;
    outcome.stage = ArchiveStage::Entries;
    outcome.code = QM_MESSAGE;
    outcome.text = ambiguity;
    return false;
  }

  // Refuses the names when one of them is not in the archive.
  bool AllListed(const std::vector<std::string>& names) {
    const std::string* missing = processor.FirstUnlisted(names);
    if (!missing) return true;
    outcome.status = Status::Refused;
    outcome.stage = ArchiveStage::Entries;
    outcome.code = QM_MESSAGE;
    outcome.text = "The archive holds no entry named " + *missing;
    return false;
  }

  // Applies a front end's rule on the local files the named entries would
  // be extracted to; false (Cancelled) when the rule ends the run.
  // Without `names`, every entry of the archive.
  bool CheckOutputs(const ExistingOutputRule& rule, const std::vector<std::string>* names,
                    const std::string& destination) {
    policy = std::make_unique<OutputPolicy>(rule);
    processor.Crypt().SetOutputGate(policy->Gate());
    if (!rule.beforeRun) return true;
    std::vector<std::string> outputs;
    if (names) {
      outputs.reserve(names->size());
      for (const std::string& name : *names) outputs.push_back(ExtractedPath(destination, StoredName(name)));
    } else {
      outputs.reserve(size_t(processor.GetFileCount()));
      processor.VisitListed(
          [&](const CFileInfo& entry) { outputs.push_back(ExtractedPath(destination, entry.m_fullPath)); });
    }
    if (policy->BeforeRun(outputs)) return true;
    outcome.status = Status::Cancelled;
    outcome.stage = ArchiveStage::Entries;
    return false;
  }

  // The archive's own spelling of a name found without regard to case.
  std::string StoredName(const std::string& name) {
    const std::string stored = processor.ListedName(name);
    return stored.empty() ? name : stored;
  }

  static std::string ExtractedPath(const std::string& destination, const std::string& name) {
    std::string path = destination, part;
    for (size_t i = 0; i <= name.size(); ++i) {
      if (i < name.size() && name[i] != '\\' && name[i] != '/') {
        part += name[i];
        continue;
      }
      if (!part.empty() && part != ".") path = platform::JoinPath(path, part);
      part.clear();
    }
    return path;
  }

  const ArchiveRequest& request;
  CArchiveProcessor processor;
  ArchiveOutcome outcome;
};

std::string LeftOutText(const CArchiveProcessor& processor) {
  std::string text;
  if (!processor.LeftOut().empty()) {
    text = "Not archived, because the archive keeps another file of the same name or of one that differs only in case:";
    for (const std::string& source : processor.LeftOut()) text += "\n" + source;
  }
  if (!processor.NotReplaced().empty()) {
    if (!text.empty()) text += "\n\n";
    text += "Not archived, because the archived file it was to replace could not be removed:";
    for (const auto& [source, message] : processor.NotReplaced()) text += "\n" + source + "\n" + message;
  }
  return text;
}

// What a test or a salvage reports for one entry rather than ending on it:
// damage, or a stored name that may not be written.
bool IsEntryDamage(const Outcome& one) { return one.code == QM_BAD_CHECKSUM || one.code == QM_MESSAGE; }

LostStretch LostOf(const engine::SalvageLoss& loss) { return {loss.named ? loss.name : std::string(), loss.start, loss.end}; }

std::string LossText(const engine::SalvageLoss& loss) {
  if (!loss.named) return "No entry header could be read here.";
  return Attempt([] { ThrowQM(QM_BAD_CHECKSUM); }).Message();
}

ArchiveEntryFacts FactsOf(const CFileInfo& entry) {
  ArchiveEntryFacts facts;
  facts.name = entry.m_fullPath;
  facts.size = entry.m_size;
  facts.packed = entry.m_packedSize;
  facts.offset = entry.m_entryOffset;
  facts.creation = entry.m_creation;
  facts.lastWrite = entry.m_lastWrite;
  return facts;
}

}  // namespace

ArchiveOutcome ListArchive(const ArchiveRequest& request, std::vector<ArchiveEntryFacts>& entries) {
  Run run(request);
  entries.clear();
  if (!run.Stage(ArchiveStage::Open, [&] {
        run.processor.OpenArchive(request.archive, MaterialOf(request), request.key.KindByte(), 0, false);
        run.processor.LoadArchiveList();
      }))
    return std::move(run.outcome);
  // Room for every entry at once: a list that doubled as it grew would hold
  // two copies of a large archive's facts for a moment.
  entries.reserve(size_t(run.processor.GetFileCount()));
  run.processor.VisitListed([&](const CFileInfo& entry) { entries.push_back(FactsOf(entry)); });
  run.outcome.done = unsigned(entries.size());
  return std::move(run.outcome);
}

ArchiveOutcome ArchiveContent(const ArchiveContentRequest& request) {
  Run run(request);
  unsigned count = 0;
  run.Stage(ArchiveStage::Open, [&] {
    run.processor.WalkContent(request.archive, MaterialOf(request), request.key.KindByte(),
                              [&](const engine::EntryHeader& header, uint32_t offset) {
                                ArchiveEntryFacts facts;
                                facts.name = header.name;
                                facts.size = header.sourceSize;
                                facts.offset = offset;
                                facts.creation = header.creation;
                                facts.lastWrite = header.lastWrite;
                                if (request.onEntry) request.onEntry(facts);
                                ++count;
                              });
  });
  run.outcome.done = count;
  return std::move(run.outcome);
}

ArchiveOutcome AddToArchive(const AddToArchiveRequest& request) {
  Run run(request);
  run.processor.SetWipeOriginal(request.wipeOriginals.value_or(CQMRegistry().GetWipeOriginal() != 0));
  bool existed = false;
  if (!run.Stage(ArchiveStage::Open, [&] {
        // The processor takes code 0 to mean that the archive must exist.
        const uint8_t code = request.mustExist ? 0 : request.code == 0 ? 1 : request.code;
        existed = run.processor.OpenForAdding(request.archive, MaterialOf(request), request.key.KindByte(), code);
      }))
    return std::move(run.outcome);
  run.outcome.algMode = run.processor.Crypt().AlgMode();
  run.Stage(ArchiveStage::Entries, [&] { run.processor.AddAll(request.files, request.baseFolder, existed); });
  run.outcome.done = unsigned(run.processor.GetFileCount());
  const std::string leftOut = LeftOutText(run.processor);
  if (run.outcome.Ok() && !leftOut.empty()) {
    run.outcome.status = Status::Failed;
    run.outcome.stage = ArchiveStage::Entries;
    run.outcome.code = QM_MESSAGE;
    run.outcome.failure.reset(new CQMException(QM_MESSAGE, leftOut.c_str(), nullptr));
  }
  return std::move(run.outcome);
}

ArchiveOutcome ExtractFromArchive(const ExtractRequest& request) {
  Run run(request);
  if (!run.OpenAndLoad()) return std::move(run.outcome);
  // Every entry is taken from the list itself: a copy of a large archive's
  // names would only add to what the run holds.
  const std::vector<std::string>* names = request.all ? nullptr : &request.names;
  if (names && (!run.Unambiguous(*names) || !run.AllListed(*names))) return std::move(run.outcome);
  if (!run.CheckOutputs(request.existing, names, request.destination)) return std::move(run.outcome);
  run.processor.Crypt().SetRemoveIncomplete(request.removeIncomplete);
  run.Stage(ArchiveStage::Entries, [&] {
    names ? run.processor.ExtractNames(*names, request.destination) : run.processor.ExtractAll(request.destination);
  });
  return std::move(run.outcome);
}

ArchiveOutcome RemoveFromArchive(const RemoveRequest& request) {
  Run run(request);
  if (!run.OpenAndLoad()) return std::move(run.outcome);
  if (!run.Unambiguous(request.names)) return std::move(run.outcome);
  if (request.extractFirst && !run.AllListed(request.names)) return std::move(run.outcome);
  if (request.extractFirst && !run.CheckOutputs(request.existing, &request.names, request.destination))
    return std::move(run.outcome);
  run.processor.Crypt().SetRemoveIncomplete(request.removeIncomplete);
  run.Stage(ArchiveStage::Entries, [&] {
    run.processor.RemoveNames(request.names, request.extractFirst ? &request.destination : nullptr);
  });
  return std::move(run.outcome);
}

ArchiveOutcome TestArchive(const ArchiveRequest& request, std::vector<EntryCheck>& checks) {
  Run run(request);
  std::vector<engine::SalvageLoss> losses;
  if (!run.Stage(ArchiveStage::Open, [&] {
        run.processor.OpenArchive(request.archive, MaterialOf(request), request.key.KindByte(), 0, false);
        run.processor.LoadIntactList(losses);
      }))
    return std::move(run.outcome);
  unsigned damaged = 0;
  run.Stage(ArchiveStage::Entries, [&] {
    run.processor.CheckNames(run.processor.Names(), [&](const std::string& name) {
      Outcome one = Attempt([&] { run.processor.CheckByName(name); });
      // A damaged entry is the test's finding; anything else (a cancel, a
      // read error, no memory) ends the test as it would end an extraction.
      if (!one.Ok() && !IsEntryDamage(one)) one.Rethrow();
      EntryCheck check{name, one.Ok() ? std::string() : one.Message()};
      if (!one.Ok()) {
        const CFileInfo& entry = *run.processor.Find(name);
        check.start = entry.m_entryOffset;
        check.end = run.processor.EntryEnd(entry);
      }
      checks.push_back(std::move(check));
      one.Ok() ? ++run.outcome.done : ++damaged;
    });
    for (const engine::SalvageLoss& loss : losses) {
      const LostStretch lost = LostOf(loss);
      checks.push_back({lost.name, LossText(loss), lost.start, lost.end});
      ++damaged;
    }
  });
  if (run.outcome.Ok() && damaged) {
    run.outcome.status = Status::Failed;
    run.outcome.stage = ArchiveStage::Entries;
    run.outcome.code = QM_BAD_CHECKSUM;
    run.outcome.skipped = damaged;
    run.outcome.text = std::to_string(damaged) + " of " + std::to_string(checks.size()) + " entries are damaged";
  }
  return std::move(run.outcome);
}

ArchiveOutcome SalvageArchive(const SalvageRequest& request, SalvageReport& report) {
  Run run(request);
  std::vector<engine::SalvageLoss> losses;
  if (!run.Stage(ArchiveStage::Open, [&] {
        run.processor.OpenForReading(request.archive, MaterialOf(request), request.key.KindByte());
        run.processor.LoadIntactList(losses);
        run.processor.Crypt().SetOverwrite(CQMRegistry().GetOverwrite() != 0);
      }))
    return std::move(run.outcome);
  for (const engine::SalvageLoss& loss : losses) report.lost.push_back(LostOf(loss));
  if (!run.CheckOutputs(request.existing, nullptr, request.destination)) return std::move(run.outcome);
  // Whatever an entry leaves half written goes: a salvage keeps only what checked out.
  run.processor.Crypt().SetRemoveIncomplete(true);
  run.Stage(ArchiveStage::Entries, [&] {
    run.processor.ExtractEach([&](const CFileInfo& entry) {
      bool written = false;
      Outcome one = Attempt([&] { written = run.processor.ExtractListed(entry, request.destination); });
      if (!one.Ok() && !IsEntryDamage(one)) one.Rethrow();
      if (!one.Ok()) {
        report.lost.push_back({entry.m_fullPath, entry.m_entryOffset, run.processor.EntryEnd(entry)});
      } else if (written) {
        report.recovered.push_back(entry.m_fullPath);
        ++run.outcome.done;
      } else {
        ++run.outcome.skipped;
      }
    });
  });
  if (run.outcome.Ok() && !report.lost.empty()) {
    run.outcome.status = Status::Failed;
    run.outcome.stage = ArchiveStage::Entries;
    run.outcome.code = QM_BAD_CHECKSUM;
    run.outcome.text = std::to_string(report.lost.size()) + (report.lost.size() == 1 ? " entry was" : " entries were") +
                       " lost, " + std::to_string(report.recovered.size()) + " recovered";
  }
  return std::move(run.outcome);
}

ArchiveOutcome OpenArchiveEntry(const OpenEntryRequest& request, bool* opened) {
  Run run(request);
  bool took = false;
  run.Stage(ArchiveStage::Open, [&] {
    took = run.processor.OpenEntry(request.archive, request.name, request.tempPath, MaterialOf(request),
                                   request.key.KindByte());
  });
  if (opened) *opened = took;
  return std::move(run.outcome);
}

ArchiveOutcome ReplaceArchiveEntry(const ReplaceEntryRequest& request) {
  Run run(request);
  if (!run.OpenAndLoad() || !run.Unambiguous({request.name})) return std::move(run.outcome);
  const CFileInfo* entry = run.processor.Find(request.name);
  if (!entry) {
    run.outcome.status = Status::Refused;
    run.outcome.stage = ArchiveStage::Entries;
    run.outcome.code = QM_MESSAGE;
    run.outcome.failure.reset(new CQMException(QM_MESSAGE, "DELETE:", "Cannot find file in archive"));
    return std::move(run.outcome);
  }
  run.outcome.algMode = run.processor.Crypt().AlgMode();
  const uint64_t oldOffset = entry->m_entryOffset;
  // The new entry is appended before the old one goes: a failure or a crash
  // in between never loses the entry.
  if (!run.Stage(ArchiveStage::Replacement, [&] { run.processor.AddFileAs(request.source, request.name); }))
    return std::move(run.outcome);
  run.Stage(ArchiveStage::Entries, [&] { run.processor.RemoveReplaced(oldOffset); });
  return std::move(run.outcome);
}

}  // namespace qm::ops
