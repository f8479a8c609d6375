#pragma once
// The Encrypt dialog's file list: a table model over a file list's records
// (name with the desktop's icon, size, path), sorted by the dialog's rules.
// Rows hold only the index of their record, so a list of tens of thousands
// of files is rebuilt and re-sorted without a widget per row.
#include <QAbstractTableModel>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <cstdint>
#include <string>
#include <vector>

class CFileProcessor;

namespace qm::ui {

// "1 234 567": groups of three digits from the right, single spaces between.
std::string SpacedNumber(uint64_t value);

class EncryptListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kName = 0, kSize = 1, kPath = 2 };

  explicit EncryptListModel(const CFileProcessor& files, QObject* parent = nullptr);

  // Takes the file list as it now is: one row per record, in the list's
  // order until SortBy.
  void Rebuild();
  // Sorts by `column`, ascending or not; Name and Path without regard to
  // case, Size as numbers.
  void SortBy(int column, bool ascending);
  int SortColumn() const { return m_column; }
  bool Ascending() const { return m_ascending; }
  // The record index behind `row`.
  unsigned RecordAt(int row) const { return m_rows[size_t(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void Sort();
  QIcon IconFor(const std::string& name) const;

  const CFileProcessor& m_files;
  std::vector<unsigned> m_rows;
  int m_column = kName;
  bool m_ascending = true;
  QFileIconProvider m_icons;
  // The desktop's icon depends on the name's type; one look-up per extension.
  mutable QHash<QString, QIcon> m_iconCache;
};

}  // namespace qm::ui
