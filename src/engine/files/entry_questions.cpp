#include "engine/files/entry_questions.h"

#include "config/qm_registry.h"
#include "engine/files/crypt_processor.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/file_processor.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"

namespace qm::engine {

namespace {

constexpr char kLongPathText[] =
    "The length of name of file\n%s\nexceeds maximal allowed length.\n\n"
    "Press OK to rename the file;\nPress \"Cancel\" to skip the file";
constexpr char kTooLongText[] =
    "The name of the encrypted file\n%s\nis longer than the file system allows. The file was not encrypted.";
constexpr char kAllFiles[] = "All files (*.*)";

enum FileExists : unsigned char { kReplace = 0, kReplaceOlder = 1, kAsk = 2 };

platform::FileFacts FactsOf(const CFileInfo& file) {
  return {file.m_fullPath, file.m_size, file.m_lastWrite};
}

std::string WithPath(const char* text, const std::string& path) {
  std::string result = text;
  const size_t mark = result.find("%s");
  return result.replace(mark, 2, path);
}

// The name's extension with its dot, or empty.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

platform::FileDialogRequest SaveAsRequest(const CCryptProcessor& processor,
                                          const std::string& path, bool decrypting) {
  platform::FileDialogRequest request;
  request.title = "Save As";
  request.initialPath = platform::FolderPart(path);
  request.confirmOverwrite = true;
  if (decrypting) {
    request.filters = {{kAllFiles, "*.*"}};
    const std::string extension = ExtensionOf(platform::FileNamePart(path));
    request.defaultExtension = extension.empty() ? extension : extension.substr(1);
  } else if (processor.NameWithFolder()) {
    request.filters = {{"Quillmark archives (*.qma)", "*.qma"}, {kAllFiles, "*.*"}};
    request.defaultExtension = qmmisc::szQMArcExt + 1;
  } else {
    request.filters = {{"Quillmark encrypted files (*.qmp)", "*.qmp"}, {kAllFiles, "*.*"}};
    request.defaultExtension = qmmisc::szQMEncExt + 1;
  }
  return request;
}

}  // namespace

bool ConfirmOverwrite(CCryptProcessor& processor, std::string& path, bool decrypting) {
  // Replacing destroys what stands: Enter answers No.
  const int answer = platform::Ui().MessageBox(nullptr, path + "\n\n" + kExistsText, qmmisc::szAppName,
                                               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  return answer == IDYES || processor.AskSaveAs(path, decrypting);
}

bool ConfirmLongPath(CCryptProcessor& processor, std::string& path) {
  // Without the question there is nothing to rename it with: the file fails.
  if (processor.SystemPathLimits()) ThrowQM(QM_MESSAGE, WithPath(kTooLongText, path));
  const int answer = platform::Ui().MessageBox(nullptr, WithPath(kLongPathText, path),
                                               qmmisc::szAppName, MB_OKCANCEL | MB_ICONWARNING);
  if (answer != IDOK) return false;
  // A cancelled Save As leaves only the over-long name, which is refused as
  // an output that cannot be created; this stops the run.
  if (!processor.AskSaveAs(path, false)) ThrowQM(QM_OPEN_FAILED, path);
  return true;
}

bool ReplaceArchived(const CFileInfo& existing, const CFileInfo& incoming) {
  switch (CQMRegistry().GetFileExists()) {
    case kReplace: return true;
    case kReplaceOlder:
      return platform::FileTimeValue(incoming.m_lastWrite) > platform::FileTimeValue(existing.m_lastWrite);
    case kAsk:
      return platform::Ui().ConfirmReplace(existing.m_fullPath, FactsOf(existing), FactsOf(incoming));
    default: return false;
  }
}

}  // namespace qm::engine

bool CCryptProcessor::MayReplace(std::string& path, bool decrypting) {
  using qm::engine::OutputVerdict;
  const OutputVerdict verdict = m_outputGate.standing ? m_outputGate.standing(path) : OutputVerdict::Ask;
  if (verdict == OutputVerdict::Write) return true;
  if (verdict == OutputVerdict::Keep) return false;
  // Without a gate the setting may let it go without a question.
  if (!m_outputGate.standing && m_overwrite) return true;
  return qm::engine::ConfirmOverwrite(*this, path, decrypting);
}

bool CCryptProcessor::AskSaveAs(std::string& path, bool decrypting) {
  const qm::platform::FileDialogRequest request = qm::engine::SaveAsRequest(*this, path, decrypting);
  // The dialog starts on a name that is free beside the one that stands, so
  // that saving at once writes the output and keeps what stood; a name the
  // user then chooses is taken as given (the dialog asks before one that
  // is taken).
  std::string chosen = qm::platform::FreeNameFor(path);
  if (!qm::platform::Ui().SaveAs(nullptr, request, chosen)) return false;
  path = chosen;
  return true;
}
