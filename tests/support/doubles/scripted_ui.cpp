/*
 * Answers each question from the front of its queue and records every box and dialog it showed,
 * including those cancelled for lack of an answer. Paths and passphrases share the DialogCall
 * record, whose Kind tells them apart.
 */
#include "support/doubles/scripted_ui.h"

#include <utility>

namespace qm::platform {

void ScriptedUi::QueueAnswer(int answer) { m_answers.push_back(answer); }

void ScriptedUi::QueuePath(std::optional<std::string> path) { m_paths.push_back(std::move(path)); }

void ScriptedUi::QueuePassphrase(std::optional<std::string> passphrase) {
  m_passphrases.push_back(std::move(passphrase));
}

// The recorded answer is the one returned, which is SafeAnswer(flags) when the queue is empty.
int ScriptedUi::MessageBox(HWND owner, const std::string& text, const std::string& caption,
                           unsigned flags) {
  int answer = SafeAnswer(flags);
  if (!m_answers.empty()) {
    answer = m_answers.front();
    m_answers.pop_front();
  }
  m_boxes.push_back({owner, text, caption, flags, answer});
  return answer;
}

// The call is recorded with the path it was given, before answering; on a cancel, path keeps its
// value.
bool ScriptedUi::AnswerPath(DialogCall call, std::string& path) {
  call.path = path;
  m_dialogs.push_back(std::move(call));
  if (m_paths.empty()) return false;
  std::optional<std::string> answer = std::move(m_paths.front());
  m_paths.pop_front();
  if (!answer) return false;
  path = *answer;
  return true;
}

bool ScriptedUi::SaveAs(HWND owner, const FileDialogRequest& request, std::string& path) {
  return AnswerPath({DialogCall::Kind::SaveAs, owner, request, {}, {}, false}, path);
}

bool ScriptedUi::OpenFile(HWND owner, const FileDialogRequest& request, std::string& path) {
  return AnswerPath({DialogCall::Kind::OpenFile, owner, request, {}, {}, false}, path);
}

// BrowseFolder has only a title, carried in the request.
bool ScriptedUi::BrowseFolder(HWND owner, const std::string& title, std::string& folder) {
  FileDialogRequest request;
  request.title = title;
  return AnswerPath({DialogCall::Kind::BrowseFolder, owner, request, {}, {}, false}, folder);
}

std::optional<std::string> ScriptedUi::NextSecret(DialogCall call) {
  m_dialogs.push_back(std::move(call));
  if (m_passphrases.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(m_passphrases.front());
  m_passphrases.pop_front();
  return answer;
}

// The answer goes through a temporary Secret, so an answer too long for Assign leaves passphrase
// as it was.
bool ScriptedUi::AskPassphrase(const std::string& prompt, bool confirm, Secret& passphrase) {
  FileDialogRequest request;
  request.title = prompt;
  const std::optional<std::string> answer =
      NextSecret({DialogCall::Kind::Passphrase, nullptr, request, {}, {}, confirm});
  Secret taken;
  if (!answer || !taken.Assign(*answer)) return false;
  passphrase.CopyFrom(taken);
  return true;
}

void ScriptedUi::ShowHelp(const std::string& page) { m_helpPages.push_back(page); }

}  // namespace qm::platform
