#pragma once
// Scripted answers to a public-key archive decryption's own questions (the
// private key's password, the two output names), installed as the answers
// the export asks for the life of the object. Every question asked is
// recorded as the scripted port records its dialogs.
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operations/pk_archive_ops.h"
#include "support/doubles/scripted_ui.h"

namespace pktest {

class ScriptedPKAnswers {
 public:
  ScriptedPKAnswers();
  ~ScriptedPKAnswers();
  ScriptedPKAnswers(const ScriptedPKAnswers&) = delete;
  ScriptedPKAnswers& operator=(const ScriptedPKAnswers&) = delete;

  // The next password; std::nullopt (or nothing queued) is a cancel.
  void QueuePassword(std::optional<std::string> password);
  // The next output names; std::nullopt (or nothing queued) is a cancel.
  void QueueOutputs(std::optional<std::pair<std::string, std::string>> keyAndArchive);

  // PrivateKeyPassword calls carry the recipient as the title; ArchiveOutputs
  // calls the proposed key file and plain archive.
  const std::vector<qm::platform::DialogCall>& Dialogs() const { return m_dialogs; }
  qm::ops::PKArchiveQuestions Questions();

 private:
  std::deque<std::optional<std::string>> m_passwords;
  std::deque<std::optional<std::pair<std::string, std::string>>> m_outputs;
  std::vector<qm::platform::DialogCall> m_dialogs;
  qm::ops::PKArchiveQuestions m_previous;
};

}  // namespace pktest
