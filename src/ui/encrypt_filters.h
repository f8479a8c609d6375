#pragma once
// "File type filters": the list of extension filters the Encrypt dialog
// offers, edited and stored as "Filter 1" ... "Filter 10".
#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace qm::ui {

class CDlgFilters : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgFilters(QWidget* owner);
  // Stores the list, then closes with OK.
  void accept() override;

 private:
  void Add();
  void Remove();
  void Edit();
  void UpdateButtons();
  // The edit's text, trimmed; empty when there is nothing to take.
  QString Typed() const;
  bool Listed(const QString& text, int except) const;

  QLineEdit* m_edit;
  QListWidget* m_list;
  QPushButton* m_add;
  QPushButton* m_remove;
  QPushButton* m_editButton;
  QPushButton* m_ok;
};

}  // namespace qm::ui
