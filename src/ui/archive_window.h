#pragma once
// The archive window: what a double-click on an archive opens. It asks for
// the archive's passphrase or key, lists the entries and runs the archive
// operations on them through the progress window. It holds no cryptography
// of its own: every action fills a request for the operations.
#include <QAbstractTableModel>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "operations/archive_ops.h"
#include "operations/file_needs.h"
#include "operations/pk_archive_ops.h"

class QLabel;
class QPushButton;
class QTableView;

namespace qm::ui {

// The entries as the list shows them: Name, Size, Packed, Date, in the
// order of the column the view sorts by. The model sorts itself over keys
// made once per listing, so an archive of a hundred thousand entries sorts
// at a click: a proxy would ask data() for two variants per comparison.
class ArchiveEntryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Name, Size, Packed, Date, ColumnCount };

  void Reset(std::vector<ops::ArchiveEntryFacts> entries);
  // The entries' sizes added up, once per listing.
  uint64_t TotalSize() const { return m_totalSize; }
  // The entry shown in `row`.
  const ops::ArchiveEntryFacts& Entry(int row) const { return m_entries[m_order[size_t(row)]]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Stable, and case-insensitive by name; the rows selected stay selected.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  // m_order sorted by the current column and direction.
  void Arrange();

  std::vector<ops::ArchiveEntryFacts> m_entries;
  std::vector<QString> m_names;  // each entry's name as shown
  std::vector<int64_t> m_times;  // each entry's last-write time, in seconds
  std::vector<size_t> m_order;   // row -> entry
  uint64_t m_totalSize = 0;
  int m_sortColumn = Name;
  Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

class ArchiveWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ArchiveWindow(const std::string& archive, QWidget* parent = nullptr);

  // Asks for the passphrase or key until the archive opens with it; false
  // when the user cancelled or the archive cannot be read. A public-key
  // archive asks for the private key's password instead and is shown from a
  // private copy, read-only; a file that nothing opens is told by name.
  bool Unlock();
  // Uses `key` without asking, as a caller that knows it does.
  void UseKey(const ops::KeyMaterial& key);
  // Reads the entries again; false (after telling why) when that failed.
  bool Refresh();

  const std::string& Archive() const { return m_archive; }
  // The names of the selected entries, in the list's order.
  std::vector<std::string> SelectedNames() const;
  ArchiveEntryModel& Model() { return m_model; }
  QTableView* View() const { return m_view; }

  void ExtractAll();
  void ExtractSelected();
  void AddFiles();
  // Adds a folder with what it holds (its subfolders as "RECURSIVE
  // DIRECTORIES" says), each entry named from the folder down.
  void AddFolder();
  // Also what the Delete key does in the list.
  void RemoveSelected();
  void ReplaceSelected();
  void OpenSelected();
  // Offered once the archive failed its check: asks for a folder, extracts
  // every intact entry into it and tells what was recovered and lost. The
  // archive itself is only read.
  void RecoverIntact();
  // Whether the last reading found the archive damaged.
  bool Damaged() const { return m_damaged; }

 private:
  // Runs `work` under the progress window with `action` as its text, then
  // tells a failure and reads the entries again when `changes` says the
  // archive may have changed.
  bool Run(const char* action, bool changes, const std::function<ops::ArchiveOutcome(progress::Sink*)>& work);
  void Tell(const ops::Outcome& outcome);
  void UpdateButtons();
  // Notes whether a listing's outcome found damage, which offers recovery.
  void NoteDamage(const ops::Outcome& outcome);
  bool ChooseFolder(std::string& folder);
  void Add(const std::string& path);
  void FillKey(ops::ArchiveRequest& request) const;
  bool UnlockPKArchive(const ops::FileFacts& facts);

  std::string m_archive;
  ops::KeyMaterial m_key;
  // A public-key archive's entries with the archive key: what the operations read.
  std::unique_ptr<ops::PKArchiveCopy> m_copy;
  ArchiveEntryModel m_model;
  QTableView* m_view;
  QLabel* m_summary;
  QPushButton* m_extractAll;
  QPushButton* m_extractSelected;
  QPushButton* m_add;
  QPushButton* m_addFolder;
  QPushButton* m_remove;
  QPushButton* m_replace;
  QPushButton* m_open;
  QPushButton* m_recover;
  bool m_damaged = false;
};

// `quillmark open ARCHIVE`: unlocks the archive and runs its window; 0 when
// it was shown, 1 when the user cancelled or it could not be opened.
int RunArchiveWindow(const std::string& archive);

}  // namespace qm::ui
