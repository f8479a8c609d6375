#include "engine/files/decrypt_processor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "crypto/algorithm.h"
#include "engine/format/entry_format.h"
#include "engine/format/entry_probes.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"

using qm::platform::File;

namespace {

constexpr char kWrongVersion[] = "Wrong version of file.";
constexpr char kIsArchive[] = "File %s is an archive.\nTo work with archive, open it separately.";

std::string TrailingText(const std::string& path, uint64_t count) {
  return path + " has " + std::to_string(count) +
         " bytes after its encrypted data; it may be damaged or two files joined.";
}

// The bytes of an encrypted file that sort it and judge the secret given
// for it, read in one go (the position stays at the entry): each probe on
// its own cost every file of a run its seeks and reads.
struct Lead {
  uint8_t bytes[qm::engine::kOffsetKeyCheck + qm::engine::kKeyCheckSize] = {};
  size_t length = 0;
  int64_t fileSize = -1;

  std::string path;

  uint8_t Flags() const { return *Need(qm::engine::kOffsetFlags, 1); }
  uint8_t AlgMode() const { return *Need(qm::engine::kOffsetAlgMode, 1); }
  const uint8_t* Salt() const { return Need(qm::engine::kOffsetSalt, qm::engine::kSaltSize); }
  const uint8_t* Check() const { return Need(qm::engine::kOffsetKeyCheck, qm::engine::kKeyCheckSize); }
  // A file too short for a field fails as reading that field did.
  const uint8_t* Need(size_t offset, size_t size) const {
    if (offset + size > length) ThrowQM(QM_READ_FAILED, path);
    return bytes + offset;
  }
};

Lead ReadLead(File& file) {
  Lead lead;
  lead.path = file.Path();
  struct stat status {};
  if (!file.IsOpen() || ::fstat(file.Fd(), &status) != 0) ThrowQM(QM_READ_FAILED, file.Path());
  lead.fileSize = status.st_size;
  size_t got = 0;
  while (got < sizeof lead.bytes) {
    const ssize_t n = ::pread(file.Fd(), lead.bytes + got, sizeof lead.bytes - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  lead.length = got;
  return lead;
}

// An encrypted file holds one entry that ends with its checksum: whatever
// follows it (a second file joined on, appended bytes) was not checked and
// must not pass as part of a file that checked out.
uint64_t BytesAfterEntry(const Lead& lead) {
  const uint8_t* total = lead.Need(qm::engine::kOffsetTotal, 4);
  const uint64_t end = (uint64_t(total[0]) | uint64_t(total[1]) << 8 | uint64_t(total[2]) << 16 |
                        uint64_t(total[3]) << 24) + qm::engine::kChecksumSize;
  return uint64_t(lead.fileSize) > end ? uint64_t(lead.fileSize) - end : 0;
}

// Whether nothing can stand at any output of a run into `destination`: it
// is missing or empty. Working the outputs out would cost every file a
// second opening and header read for nothing.
bool NothingStandsIn(const std::string& destination) {
  if (destination.empty()) return false;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(destination, error);
  if (status.type() == std::filesystem::file_type::not_found) return true;
  return status.type() == std::filesystem::file_type::directory &&
         std::filesystem::is_empty(destination, error) && !error;
}

File OpenEncrypted(const std::string& path) {
  // Reading is all decryption needs, so read-only encrypted files decrypt too.
  return File::Open(path, qm::platform::Access::Read, qm::platform::Share::Read,
                    qm::platform::Disposition::OpenExisting);
}

}  // namespace

namespace qm::engine {

bool AskKeyThroughUi(CCryptProcessor& processor, bool keyBased, const std::string& firstPath) {
  if (!keyBased) {
    platform::Secret passphrase;
    const bool given = platform::Ui().AskPassphrase("Passphrase for " + firstPath, false, passphrase);
    if (given) processor.UseKeyMaterial(passphrase.c_str(), 0, CCryptProcessor::Salt::Keep);
    return given;
  }
  platform::FileDialogRequest request;
  request.title = "Key file for " + firstPath;
  request.filters = {{"Quillmark key files (*.qmk)", "*.qmk"}, {"All files (*.*)", "*.*"}};
  request.mustExist = true;
  std::string keyFile;
  if (!platform::Ui().OpenFile(nullptr, request, keyFile)) return false;
  processor.UseKeyMaterial(keyFile.c_str(), 1, CCryptProcessor::Salt::Keep);
  return true;
}

}  // namespace qm::engine

CDecryptProcessor::CDecryptProcessor(HWND)
    : m_keyQuestion(qm::engine::AskKeyThroughUi) {}

void CDecryptProcessor::VerifyAgainst(File& file, uint8_t flags) {
  if (flags & kFlagKeyBased) {
    if (!VerifyKey(file, nullptr, 0)) ThrowQM(QM_INVALID_KEY);
  } else if (!VerifyPassword(file, Passphrase())) {
    ThrowQM(QM_INVALID_PASSWORD);
  }
}

namespace {

// Sets the file's algorithm and mode, then checks the key against it. A file
// of the list written with another algorithm or mode would otherwise decrypt
// to garbage under a password that checks out.
void VerifyLead(CDecryptProcessor& processor, const Lead& lead) {
  const uint8_t flags = lead.Flags();
  const uint8_t code = lead.AlgMode();
  if (code != processor.AlgMode()) processor.SetAlgMode(code);
  if (flags & CCryptProcessor::kFlagKeyBased) {
    if (!processor.VerifyKey(lead.Salt(), lead.Check(), nullptr, 0)) ThrowQM(QM_INVALID_KEY);
  } else if (!processor.VerifyPassword(lead.Salt(), lead.Check(), processor.Passphrase())) {
    ThrowQM(QM_INVALID_PASSWORD);
  }
}

}  // namespace

void CDecryptProcessor::CheckKeyOn(const std::string& path) {
  File file = OpenEncrypted(path);
  if (!file.IsOpen()) ThrowQM(QM_OPEN_FAILED, path);
  VerifyAgainst(file, qm::engine::ReadEntryFlags(file));
  m_cipher.Restart();
}

void CDecryptProcessor::ProcessFile(const std::string& path, const std::string& destination) {
  if (qmmisc::GetFileKind(path.c_str()) == qmmisc::kArchiveFile) {
    std::string text = kIsArchive;
    qm::platform::Ui().MessageBox(nullptr, text.replace(text.find("%s"), 2, path), qmmisc::szAppName,
                                  MB_ICONINFORMATION);
    return;
  }
  File file = OpenEncrypted(path);
  const Lead lead = ReadLead(file);
  VerifyLead(*this, lead);
  if (m_checkOnly)
    CheckEntry(file);
  else if (m_stream)
    DecryptEntryInto(file, *m_stream);
  else
    ExtractEntry(file, destination);
  // Reported once the entry stands: it checked out and its output is kept.
  if (const uint64_t trailing = BytesAfterEntry(lead)) ThrowQM(QM_MESSAGE, TrailingText(path, trailing));
}

std::vector<std::string> CDecryptProcessor::ExistingOutputs(const std::vector<std::string>& paths) {
  std::vector<std::string> existing;
  for (const std::string& path : paths) {
    if (qmmisc::GetFileKind(path.c_str()) == qmmisc::kArchiveFile) continue;
    try {
      File file = OpenEncrypted(path);
      if (!file.IsOpen()) continue;
      VerifyLead(*this, ReadLead(file));
      const std::string output =
          ExtractTarget(file, m_destination.empty() ? qm::platform::FolderPart(path) : m_destination);
      m_cipher.Restart();
      if (qm::platform::PathExists(output)) existing.push_back(output);
    } catch (CException* failure) {
      failure->Delete();
    }
  }
  return existing;
}

CDecryptProcessor::RunReport CDecryptProcessor::DecryptFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) ThrowQM(QM_NO_FILES);
  const std::string& first = paths.front();
  if (qm::engine::ReadVersionOfFile(first) == qm::engine::kRefusedVersion) {
    qm::platform::Ui().MessageBox(nullptr, kWrongVersion, "ERROR", MB_ICONERROR);
    return {RunEnd::Refused};
  }
  SetAlgMode(qm::engine::ReadAlgModeOfFile(first));
  File file = OpenEncrypted(first);
  if (!file.IsOpen()) ThrowQM(QM_OPEN_FAILED, first);
  const uint8_t flags = qm::engine::ReadEntryFlags(file);
  if (!m_keyQuestion || !m_keyQuestion(*this, (flags & kFlagKeyBased) != 0, first))
    return {RunEnd::Cancelled};
  VerifyAgainst(file, flags);
  file.Close();
  m_cipher.Restart();
  if (m_outputCheck && !NothingStandsIn(m_destination)) {
    // Each file's key, derived here to read its output's name, serves the
    // run again.
    struct Keeping {
      CCryptProcessor& processor;
      ~Keeping() { processor.KeepDerivedKeys(false); }
    } keeping{*this};
    KeepDerivedKeys(true);
    const std::vector<std::string> existing = ExistingOutputs(paths);
    if (!existing.empty() && !m_outputCheck(existing)) return {RunEnd::Cancelled};
    SetAlgMode(qm::engine::ReadAlgModeOfFile(first));
  }

  qm::progress::BlockSink own(nullptr);
  qm::progress::Sink& sink = m_runSink ? *m_runSink : own;
  const qm::progress::RunResult result = qm::progress::RunFileList(*this, paths, sink, m_view, m_destination);
  const bool whole = !result.failed && result.done == paths.size();
  return {whole ? RunEnd::Done : RunEnd::Failed, result.done};
}
