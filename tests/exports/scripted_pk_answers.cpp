/*
 * Answers a public-key archive decryption's password and output-name questions from two queues,
 * through lambdas installed for the object's life, and puts back the previously installed answers
 * on destruction. Each question is recorded as a DialogCall before it is answered, so cancelled
 * questions show up too. The lambdas capture this, which is why copying is deleted.
 */
#include "scripted_pk_answers.h"

namespace pktest {

using qm::platform::DialogCall;

// m_previous is declared last, so the queues and the dialog list already exist when Questions()
// installs lambdas that use them.
ScriptedPKAnswers::ScriptedPKAnswers() : m_previous(qm::ops::SetExportedPKArchiveQuestions(Questions())) {}

ScriptedPKAnswers::~ScriptedPKAnswers() { qm::ops::SetExportedPKArchiveQuestions(std::move(m_previous)); }

void ScriptedPKAnswers::QueuePassword(std::optional<std::string> password) {
  m_passwords.push_back(std::move(password));
}

void ScriptedPKAnswers::QueueOutputs(std::optional<std::pair<std::string, std::string>> keyAndArchive) {
  m_outputs.push_back(std::move(keyAndArchive));
}

qm::ops::PKArchiveQuestions ScriptedPKAnswers::Questions() {
  qm::ops::PKArchiveQuestions questions;
  questions.askPassword = [this](const std::string& recipient, qm::platform::Secret& password) {
    DialogCall call;
    call.kind = DialogCall::Kind::PrivateKeyPassword;
    call.request.title = recipient;
    m_dialogs.push_back(call);
    if (m_passwords.empty()) return false;
    const std::optional<std::string> answer = std::move(m_passwords.front());
    m_passwords.pop_front();
    return answer && password.Assign(*answer);
  };
  // Both paths come in as the proposals, are recorded, and are overwritten only when a non-empty
  // answer is queued.
  questions.askOutputs = [this](std::string& keyPath, std::string& archivePath) {
    DialogCall call;
    call.kind = DialogCall::Kind::ArchiveOutputs;
    call.path = keyPath;
    call.secondPath = archivePath;
    m_dialogs.push_back(call);
    if (m_outputs.empty()) return false;
    const auto answer = std::move(m_outputs.front());
    m_outputs.pop_front();
    if (!answer) return false;
    keyPath = answer->first;
    archivePath = answer->second;
    return true;
  };
  return questions;
}

}  // namespace pktest
