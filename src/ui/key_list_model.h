#pragma once
// The keys as the key manager lists them: Name, E-mail, Created, Private
// key, Key ID and Fingerprint (the widest, last), one row per key pair or
// lone half. A proxy over
// it sorts by any column and filters by what the user types.
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include "operations/key_listing.h"

namespace qm::ui {

class KeyListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Name, Email, Created, Private, KeyId, Fingerprint, ColumnCount };
  // The role that sorts a column by its value instead of its text.
  static constexpr int kSortRole = Qt::UserRole;

  // Takes the listing's records; the model keeps them alive.
  void Reset(ops::KeyListing listing);
  const ops::KeyListEntry& Key(int row) const { return m_listing.keys[size_t(row)]; }
  const ops::KeyListing& Listing() const { return m_listing; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  ops::KeyListing m_listing;
};

// The key ID's bytes: what tells one row's key from another's.
std::string KeyIdBytes(const CAsymmKey& key);
// A name that a file dialog may offer: the owner's name (else the key ID)
// without the characters a path cannot hold, then `suffix`.
std::string SuggestedFileName(const CAsymmKey& key, const char* suffix);
// "Ann Example <ann@example.org>", as questions name a key.
std::string KeyOwner(const CAsymmKey& key);
// The creation time as the list shows it: "2026-03-14 09:26" in UTC.
QString CreationText(const CAsymmKey& key);

}  // namespace qm::ui
