#pragma once
// The decrypt command's processing object: asks once for the passphrase or
// key, checks it against the first file, and decrypts each encrypted file of
// a list beside itself (or into one folder).
#include <functional>
#include <string>
#include <vector>

#include "engine/files/crypt_processor.h"
#include "platform/api.h"
#include "progress/run_loop.h"
#include "platform/window.h"

class QM_API CDecryptProcessor : public CCryptProcessor {
 public:
  // Asks for what opens `firstPath` and sets it on the processor's key: the
  // password stored in the key when `keyBased` is false, the key material
  // otherwise. False when the user cancelled. The key dialogs plug in here.
  using KeyQuestion =
      std::function<bool(CCryptProcessor& processor, bool keyBased, const std::string& firstPath)>;

  // Its message boxes have no owner window, so the owner is not kept.
  explicit CDecryptProcessor(HWND owner = nullptr);

  void SetKeyQuestion(KeyQuestion question) { m_keyQuestion = std::move(question); }
  // What follows the run; null for nothing.
  void SetRunView(qm::progress::RunView* view) { m_view = view; }
  // The progress of the run; one that never cancels when none is given.
  void SetRunSink(qm::progress::Sink* sink) { m_runSink = sink; }
  // Where the run writes; empty puts each file beside its encrypted file.
  void SetDestination(const std::string& folder) { m_destination = folder; }
  // Once the key checks out, and before anything is written, is told every
  // output of the run that exists already; false ends the run as Cancelled.
  using OutputCheck = std::function<bool(const std::vector<std::string>& existing)>;
  void SetOutputCheck(OutputCheck check) { m_outputCheck = std::move(check); }
  // Checks each file (key, checksum, every chunk) instead of decrypting it:
  // nothing is written, the destination is not used.
  void SetCheckOnly(bool checkOnly) { m_checkOnly = checkOnly; }
  // Decrypts each file into `stream` (standard output) instead of a file of
  // its own; null for files.
  void SetOutputStream(qm::platform::File* stream) { m_stream = stream; }

  // Checks the key set now against the encrypted file at `path`, as the run
  // checks each file: throws code 51 or 55 when it does not open the file.
  void CheckKeyOn(const std::string& path);

  // Decrypts one encrypted file into `destination`.
  void ProcessFile(const std::string& path, const std::string& destination) override;
  // How a decrypt run ended; a Refused or Failed end has been shown to the user.
  enum class RunEnd { Done, Refused, Cancelled, Failed };
  struct RunReport {
    RunEnd end = RunEnd::Done;
    unsigned done = 0;  // files decrypted
  };
  // The decrypt command.
  RunReport DecryptFiles(const std::vector<std::string>& paths);
  // The same; false when the run did not get through the whole list.
  bool DecryptFilesWithPrompt(const std::vector<std::string>& paths) {
    return DecryptFiles(paths).end == RunEnd::Done;
  }

 private:
  // Checks the key already set against the entry at the file's position.
  void VerifyAgainst(qm::platform::File& file, uint8_t flags);
  // The outputs of the list that exist already; a file that cannot be read
  // or opened with the key is left to the run, which reports it.
  std::vector<std::string> ExistingOutputs(const std::vector<std::string>& paths);

  KeyQuestion m_keyQuestion;
  qm::progress::RunView* m_view = nullptr;
  qm::progress::Sink* m_runSink = nullptr;
  std::string m_destination;
  OutputCheck m_outputCheck;
  bool m_checkOnly = false;
  qm::platform::File* m_stream = nullptr;
};

namespace qm::engine {

// The key question through the user-interface port: a passphrase asked
// without echo, or the path of a key file.
bool AskKeyThroughUi(CCryptProcessor& processor, bool keyBased, const std::string& firstPath);

}  // namespace qm::engine
