#pragma once
// Quick Encrypt's destinations: up to 20 archives and folders kept as the
// texts "Quick Item 1" ... "Quick Item 20" of the Quick Encrypt settings,
// and the dialog that edits them.
#include <QDialog>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace qm::ui {

inline constexpr int kMaxDestinations = 20;
inline constexpr char kDestinationLimitText[] = "20 is the maximal number of the destination items.";

// "Quick Item N", N = 1-20.
std::string QuickItemName(int number);

enum class DestinationKind { Archive, Folder, Other };
// An archive ends with ".qma" (in any case), a folder with "/" or, as
// earlier builds wrote it, a backslash.
DestinationKind KindOfDestination(const std::string& text);

// The stored destinations in order. Loading stops at the first value that
// is missing or empty; texts that are neither archive nor folder are left
// out. Code 2 when the settings cannot be opened or an item cannot be read.
std::vector<std::string> ReadDestinations();
// As ReadDestinations, but an unreadable store shows as an empty list.
std::vector<std::string> LoadDestinations();
// As ReadDestinations for a window: an unreadable store is reported with
// the library's own report and shows as an empty list.
std::vector<std::string> ShowableDestinations();
// `rows` to "Quick Item 1" on, an empty text to every later item up to 20,
// so the next load stops after them. Code 2 when a value cannot be written.
void StoreDestinations(const std::vector<std::string>& rows);

// Fills a one-column list: an archive or folder image, the text as label and
// tip, the column as wide as the widest text.
void FillDestinationList(QTreeWidget* list, const std::vector<std::string>& rows);

// "Quick Encrypt Destinations": OK stores the list, Cancel leaves it as it was.
class CDlgQuickDestinations : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgQuickDestinations(QWidget* owner);
  ~CDlgQuickDestinations() override;
  void accept() override;
  std::vector<std::string> Rows() const;

 private:
  // False after the limit message when the list is full.
  bool HasRoom();
  void Append(const std::string& text);
  void AddArchive();
  void AddFolder();
  void Remove();
  void Refresh();

  QTreeWidget* m_list;
  QPushButton* m_remove;
};

}  // namespace qm::ui
