/*
 * Turns a key listing into table cells, one row per listing entry and one column per field of the
 * entry's record. Under a separate sort role, dates and the private flag are given as numbers and
 * every other column as case-folded text. Reset swaps the whole listing inside a model reset, so
 * attached views and proxies drop every index they held. The free helpers give the key ID bytes, a
 * file name, an owner line and the creation date text that the key manager uses.
 */
#include "ui/key_list_model.h"

#include <QDateTime>

#include "platform/file.h"

namespace qm::ui {

namespace {

// A null pointer becomes an empty string, so a key without a name or e-mail shows a blank cell.
QString Text(const char* text) { return QString::fromUtf8(text ? text : ""); }

// Whole seconds since the Unix epoch; the nanoseconds are dropped, so two keys created within the
// same second sort as equal in Created.
int64_t Seconds(const CAsymmKey& key) {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  platform::UnixFromFileTime(key.GetCreationTime(), &seconds, &nanoseconds);
  return seconds;
}

}  // namespace

std::string KeyIdBytes(const CAsymmKey& key) {
  // The length constructor copies exactly kKeyIdSize bytes, zero bytes included, so comparisons
  // cover the whole ID rather than stopping at the first zero.
  return std::string(reinterpret_cast<const char*>(key.GetKeyIDPbyte()), CAsymmKey::kKeyIdSize);
}

std::string SuggestedFileName(const CAsymmKey& key, const char* suffix) {
  // A missing or empty user name falls back to the key ID text. Slashes, backslashes and control
  // characters become '_', so "A/B" with ".asc" gives "A_B.asc".
  std::string name = key.GetUserName() && *key.GetUserName() ? key.GetUserName() : ops::KeyIdText(key);
  for (char& c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  return name + suffix;
}

std::string KeyOwner(const CAsymmKey& key) {
  // A missing part stays empty: a key with neither name nor e-mail gives " <>".
  return std::string(key.GetUserName() ? key.GetUserName() : "") + " <" + (key.GetEmail() ? key.GetEmail() : "") +
         ">";
}

QString CreationText(const CAsymmKey& key) {
  return QDateTime::fromSecsSinceEpoch(Seconds(key), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void KeyListModel::Reset(ops::KeyListing listing) {
  beginResetModel();
  m_listing = std::move(listing);
  endResetModel();
}

int KeyListModel::rowCount(const QModelIndex& parent) const {
  // Only the root has rows; a valid parent is a cell, which has no children in a flat table.
  return parent.isValid() ? 0 : int(m_listing.keys.size());
}

int KeyListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant KeyListModel::data(const QModelIndex& index, int role) const {
  // A row past the end, as from an index kept across a Reset, gives an empty value.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ops::KeyListEntry& entry = Key(index.row());
  const CAsymmKey& key = entry.Record();
  if (role == kSortRole) {
    if (index.column() == Created) return QVariant::fromValue<qlonglong>(Seconds(key));
    if (index.column() == Private) return entry.privateKey ? 1 : 0;
    // Any other column sorts by its own display text, case-folded, so "alice" and "Alice" compare
    // equal.
    return data(index, Qt::DisplayRole).toString().toCaseFolded();
  }
  if (role == Qt::ToolTipRole && index.column() == Fingerprint && entry.fingerprint.empty())
    return QStringLiteral("The public half of this key is not in the public key ring");
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case Name: return Text(key.GetUserName());
    case Email: return Text(key.GetEmail());
    case KeyId: return QString::fromStdString(ops::KeyIdText(key));
    case Fingerprint: return QString::fromStdString(entry.fingerprint);
    case Created: return CreationText(key);
    case Private: return entry.privateKey ? QStringLiteral("Yes") : QStringLiteral("No");
    default: return {};
  }
}

QVariant KeyListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[] = {"Name", "E-mail", "Created", "Private key", "Key ID", "Fingerprint"};
  // The titles must stay in the order of the Column enum; sections outside it get an empty value.
  return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}

}  // namespace qm::ui
