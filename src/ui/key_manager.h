#pragma once
// The key manager: the keys of both key rings in one sortable list that a
// typed filter narrows, and what a person does with them: make a pair,
// import, export, send, back up, restore, delete, and encrypt files for a
// key. It holds no cryptography: every action is an operation of the key
// rings or of public-key archives, and every question goes through the UI
// port.
#include <QDialog>
#include <string>

#include "ui/key_list_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace qm::ui {

class KeyManagerWindow : public QDialog {
  Q_OBJECT
 public:
  explicit KeyManagerWindow(QWidget* parent = nullptr);

  // Reads both rings again; the selected key stays selected when it is still there.
  void Reload();
  // Lists `listing`, whose public ring was read with `read`.
  void Show(ops::KeyListing listing, const ops::Outcome& read);

  KeyListModel& Model() { return m_model; }
  QSortFilterProxyModel& Proxy() { return m_proxy; }
  QTableView* View() const { return m_view; }
  // The key of the selected row, or null.
  const ops::KeyListEntry* Selected() const;

  void NewKeyPair();
  void ImportFile();
  // The armored keys of `path`, each shown with its fingerprint and added
  // only when the user agrees: what opening an armored key file does.
  void ImportFrom(const std::string& path);
  void ImportClipboard();
  void ImportMail();
  void ExportToFile();
  void ExportToClipboard();
  void Send();
  void EncryptForKey();
  // A backup of the selected private key; true once it is written.
  bool BackUp();
  void Restore();
  // Also what the Delete key does in the list.
  void DeleteSelected();

 private:
  // Asks about each key not in the ring yet, showing its fingerprint, and
  // adds those the user takes. `source` names where they came from.
  void Offer(const ops::KeyRecords& read, const std::string& source);
  bool BackUp(const CAsymmKey& privateKey);
  void Tell(const ops::Outcome& outcome, const std::string& fallback);
  void Inform(const std::string& text);
  void UpdateButtons();
  void UpdateSummary();

  KeyListModel m_model;
  QSortFilterProxyModel m_proxy;
  QLineEdit* m_filter;
  QTableView* m_view;
  QLabel* m_summary;
  unsigned m_withPrivate = 0;  // keys whose private half is held
  QString m_problems;          // what could not be read, each on a line of its own
  QLabel* m_fingerprint;  // the selected key's, whole, to be read aloud
  QPushButton* m_exportFile;
  QPushButton* m_exportClipboard;
  QPushButton* m_send;
  QPushButton* m_encryptFor;
  QPushButton* m_backUp;
  QPushButton* m_delete;
};

// `quillmark keys [FILE]`: the key manager, offering the armored keys of
// FILE for import once it shows; 0 when it was closed.
int RunKeyManager(const std::string& importPath);

}  // namespace qm::ui
