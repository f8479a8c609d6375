#pragma once
// The "Encrypt" dialog: the user gathers the files to encrypt, chooses where
// the result goes and the passphrase or key, and starts the encryption,
// which runs inside the dialog with its own bar and can be broken off.
//
// The dialog holds the list and the key only; the encryption is the
// operations' (EncryptFiles or EncryptIntoArchive), reporting here as its
// progress sink on the GUI thread.
#include <QDialog>
#include <string>
#include <vector>

#include "operations/file_operations.h"
#include "platform/file_processor.h"
#include "progress/sink.h"
#include "ui/event_pump.h"
#include "ui/key_questions.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QToolButton;
class QTreeView;

namespace qm::ui {

class ElidedLabel;
class EncryptListModel;

class CDlgEncrypt : public QDialog, public progress::Sink {
  Q_OBJECT
 public:
  enum KeyMode { kPassphrase = 0, kKeyMaterial = 1 };

  // `paths`: what the user selected; `keyMode` 0 or 1 (any other value
  // closes the dialog as soon as it opens).
  CDlgEncrypt(QWidget* owner, std::vector<std::string> paths, int keyMode);
  ~CDlgEncrypt() override;

  // The key the run will use. A caller that already holds one (the session
  // key) fills it and calls KeyGiven(); the dialog then does not ask at opening.
  ops::KeyMaterial& Key() { return m_key; }
  void KeyGiven() { m_haveKey = true; }
  bool HasKey() const { return m_haveKey; }

  // What the opening timer does: adds the initial paths, builds the list and
  // asks for the key (unless one was given).
  void Start();
  // Adds a file or folder as the list's buttons do (folders per the
  // recurse setting) and rebuilds the list.
  void AddPaths(const std::vector<std::string>& paths);
  // The encryption as the Encrypt button starts it.
  void Encrypt();

  const CFileProcessor& Files() const { return m_files; }
  EncryptListModel* Model() const { return m_model; }
  // The output box's list, top first.
  std::vector<std::string> OutputList() const;

  // Cancel, Escape, the close box and "Close dialog box": while encrypting
  // they ask "Break operation?".
  void reject() override;

  // progress::Sink, while encrypting
  void SetRange(uint64_t total) override;
  void Step(uint64_t amount) override;
  void ShowLabel(const std::string& text) override;
  bool Pump() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The opening timer starts once the window shows, so the key question
  // opens over a window the user can see.
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* BuildFilesPanel();
  QWidget* BuildEncryptPanel();
  void ReadSettings();
  // The output the dialog proposes for its paths and settings.
  std::string ProposedOutput() const;
  // What the finished run wrote, told once before the dialog closes.
  void TellDone(const ops::Outcome& outcome, const std::string& output);
  void RebuildList();
  void RefreshTotals();
  void RefreshOutputLabel();
  bool OutputIsFile() const;
  // Checks and completes the output; false (after the message) when it cannot be used.
  bool CheckOutput(std::string& output);
  void InsertOutput(const std::string& output);
  void SaveHistory();
  bool AskKey();
  void SetRunning(bool running);
  void SetStatus(const QString& text);

  void AddFiles();
  void AddFolder();
  void RemoveSelected();
  void ClearList();
  void ApplyFilter(bool include);
  void DefineFilters();
  void LoadFilterBox();
  void BrowseOutput();
  void Preferences();
  void OnHeaderClicked(int section);

  std::vector<std::string> m_initialPaths;
  int m_keyMode;
  CFileProcessor m_files{nullptr};
  ops::KeyMaterial m_key;
  bool m_haveKey = false;
  // The key object every key question of this dialog opens on.
  HeldKey m_heldKey;
  bool m_opening = false;
  bool m_started = false;
  // What ProposedOutput() last put in the output box.
  std::string m_proposed;
  bool m_recurse = true;
  bool m_intoSingle = false;
  bool m_running = false;
  bool m_break = false;
  uint64_t m_total = 0;
  uint64_t m_done = 0;
  ThrottledPump m_pump{25, 200};

  EncryptListModel* m_model;
  QTreeView* m_list;
  QLabel* m_count;
  QLabel* m_totalSize;
  QLabel* m_outputLabel;
  QComboBox* m_output;
  QToolButton* m_browse;
  QComboBox* m_filter;
  QLabel* m_status;
  QProgressBar* m_bar;
  ElidedLabel* m_fileLine;
  QLabel* m_logo;
  QWidget* m_filesPanel;
  QWidget* m_encryptPanel;
  QToolButton* m_close;
};

}  // namespace qm::ui
