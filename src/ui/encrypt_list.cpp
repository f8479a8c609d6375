/*
 * Shows a file list's records as a three-column table. m_rows is a permutation of record indexes
 * into the CFileProcessor held by reference, so Rebuild resets it to the list's order and SortBy
 * reorders indexes without copying records. data() looks each row up through that permutation on
 * every call, and icons are cached per lowercase extension. Rebuild must follow any change to the
 * list before the view asks for rows.
 */
#include "ui/encrypt_list.h"

#include <strings.h>

#include <QFileInfo>
#include <algorithm>

#include "platform/file_processor.h"
#include "platform/number_format.h"

namespace qm::ui {

namespace {

// A path given relative to the current folder shows whole: the column tells
// where each file is, whatever folder the program was started in.
QString FullPath(const std::string& path) { return QFileInfo(QString::fromStdString(path)).absoluteFilePath(); }

}  // namespace

std::string SpacedNumber(uint64_t value) {
  std::string text = platform::GroupedNumber(value);
  // Commas from GroupedNumber become spaces, giving the "1 234 567" form.
  std::replace(text.begin(), text.end(), ',', ' ');
  return text;
}

EncryptListModel::EncryptListModel(const CFileProcessor& files, QObject* parent)
    : QAbstractTableModel(parent), m_files(files) {
  m_icons.setOptions(QFileIconProvider::DontUseCustomDirectoryIcons);
}

void EncryptListModel::Rebuild() {
  // A reset drops selections; rows return to list order and the last sort is not reapplied until
  // SortBy is called again.
  beginResetModel();
  m_rows.resize(unsigned(m_files.GetFileCount()));
  for (unsigned i = 0; i < m_rows.size(); ++i) m_rows[i] = i;
  endResetModel();
}

void EncryptListModel::SortBy(int column, bool ascending) {
  m_column = column;
  m_ascending = ascending;
  // A layout change, unlike a reset, keeps persistent indexes, so the selection can be moved to
  // its records' new rows.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<unsigned> oldRecords;
  // Taken before sorting, while each row still means its old record.
  for (const QModelIndex& index : before) oldRecords.push_back(m_rows[size_t(index.row())]);
  Sort();
  if (!before.isEmpty()) {
    // Keep the selection on its files.
    std::vector<int> rowOf(m_rows.size());
    // rowOf inverts the permutation: m_rows {2,0,1} gives rowOf {1,2,0}, record 2 now sitting at
    // row 0.
    for (size_t row = 0; row < m_rows.size(); ++row) rowOf[m_rows[row]] = int(row);
    QModelIndexList after;
    for (size_t i = 0; i < size_t(before.size()); ++i)
      after.push_back(index(rowOf[oldRecords[i]], before[qsizetype(i)].column()));
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void EncryptListModel::Sort() {
  const CFileProcessor& files = m_files;
  // Any column but Size and Path sorts by name; strcasecmp ignores ASCII case.
  auto less = [&](unsigned a, unsigned b) {
    const CFileInfo& x = *files.At(a);
    const CFileInfo& y = *files.At(b);
    switch (m_column) {
      case kSize: return x.m_fullSize < y.m_fullSize;
      case kPath: return strcasecmp(x.m_fullPath.c_str(), y.m_fullPath.c_str()) < 0;
      default: return strcasecmp(x.m_fileName.c_str(), y.m_fileName.c_str()) < 0;
    }
  };
  // Descending swaps the comparison instead of reversing the result, so equal keys keep their
  // prior order both ways.
  if (m_ascending)
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
  else
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](unsigned a, unsigned b) { return less(b, a); });
}

int EncryptListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

int EncryptListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant EncryptListModel::data(const QModelIndex& index, int role) const {
  // A row past m_rows or a null record gives an empty value.
  if (!index.isValid() || size_t(index.row()) >= m_rows.size()) return {};
  const CFileInfo* info = m_files.At(m_rows[size_t(index.row())]);
  if (!info) return {};
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case kName: return QString::fromStdString(info->m_fileName);
      case kSize: return QString::fromStdString(SpacedNumber(info->m_fullSize));
      case kPath: return FullPath(info->m_fullPath);
    }
  }
  if (role == Qt::DecorationRole && index.column() == kName) return IconFor(info->m_fileName);
  // Sizes are right-aligned so their digit groups line up.
  if (role == Qt::TextAlignmentRole)
    return int((index.column() == kSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole && index.column() == kPath) return FullPath(info->m_fullPath);
  return {};
}

QVariant EncryptListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    switch (section) {
      case kName: return QStringLiteral("Name");
      case kSize: return QStringLiteral("Size");
      case kPath: return QStringLiteral("Path");
    }
  }
  if (role == Qt::TextAlignmentRole)
    return int((section == kSize ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return {};
}

// Keyed by lowercase suffix: "A.TXT" and "b.txt" share one lookup, and all names without a dot
// share the empty key.
QIcon EncryptListModel::IconFor(const std::string& name) const {
  const QFileInfo file(QString::fromStdString(name));
  const QString suffix = file.suffix().toLower();
  auto found = m_iconCache.constFind(suffix);
  if (found != m_iconCache.constEnd()) return *found;
  QIcon icon = m_icons.icon(file);
  // Without an icon theme (no desktop session) the style's plain file icon.
  if (icon.isNull()) icon = m_icons.icon(QAbstractFileIconProvider::File);
  // The fallback is cached too, so each extension costs one lookup.
  m_iconCache.insert(suffix, icon);
  return icon;
}

}  // namespace qm::ui
