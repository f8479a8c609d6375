#pragma once
// The user-interface port of the tests: answers come from queues filled by
// the test, and everything the code under test showed or asked is recorded.
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui_port.h"
#include "support/doubles/recording_window.h"

namespace qm::platform {

struct ShownBox {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  unsigned flags = 0;
  int answer = 0;  // what the box returned
};

struct DialogCall {
  enum class Kind { SaveAs, OpenFile, BrowseFolder, Passphrase, PrivateKeyPassword, ArchiveOutputs };
  Kind kind = Kind::SaveAs;
  HWND owner = nullptr;
  FileDialogRequest request;  // BrowseFolder and Passphrase fill only the title
  std::string path;           // the path or folder passed in; ArchiveOutputs: the key file
  std::string secondPath;     // ArchiveOutputs: the plain archive
  bool confirm = false;       // Passphrase: asked to be typed twice
};

class ScriptedUi : public UiPort {
 public:
  // Answers for the next message boxes, in order. A box with no queued
  // answer takes SafeAnswer(flags), as when nobody can be asked.
  void QueueAnswer(int answer);
  // The next file or folder choice; std::nullopt is a cancel. A dialog with
  // nothing queued is cancelled.
  void QueuePath(std::optional<std::string> path);
  // The next passphrase; std::nullopt (or nothing queued) is a cancel, and so
  // is one too long for a Secret.
  void QueuePassphrase(std::optional<std::string> passphrase);

  const std::vector<ShownBox>& Boxes() const { return m_boxes; }
  // Every owner handed to SetOwner, in order.
  const std::vector<HWND>& Owners() const { return m_owners; }
  void SetOwner(HWND owner) override { m_owners.push_back(owner); }
  const std::vector<DialogCall>& Dialogs() const { return m_dialogs; }
  const std::vector<std::string>& HelpPages() const { return m_helpPages; }
  // The tab each Preferences sheet was asked to open on; the sheet is
  // always cancelled.
  const std::vector<int>& PreferencesTabs() const { return m_preferencesTabs; }
  bool ShowPreferences(HWND, int startPage) override {
    m_preferencesTabs.push_back(startPage);
    return false;
  }
  // Queued answers of every kind that nobody asked for yet.
  size_t Unused() const {
    return m_answers.size() + m_paths.size() + m_passphrases.size();
  }

  int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                 unsigned flags) override;
  bool SaveAs(HWND owner, const FileDialogRequest& request, std::string& path) override;
  bool OpenFile(HWND owner, const FileDialogRequest& request, std::string& path) override;
  bool BrowseFolder(HWND owner, const std::string& title, std::string& folder) override;
  bool AskPassphrase(const std::string& prompt, bool confirm, Secret& passphrase) override;
  void ShowHelp(const std::string& page) override;

 private:
  bool AnswerPath(DialogCall call, std::string& path);
  // Records the call and takes the next queued secret; nullopt is a cancel.
  std::optional<std::string> NextSecret(DialogCall call);

  std::deque<int> m_answers;
  std::deque<std::optional<std::string>> m_paths;
  std::deque<std::optional<std::string>> m_passphrases;
  std::vector<ShownBox> m_boxes;
  std::vector<HWND> m_owners;
  std::vector<DialogCall> m_dialogs;
  std::vector<std::string> m_helpPages;
  std::vector<int> m_preferencesTabs;
};

}  // namespace qm::platform
