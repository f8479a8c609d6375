#pragma once
// The "Preferences" sheet: seven pages of settings in one modal dialog. Each
// page reads its values the first time it is shown and writes them when the
// sheet is confirmed; a page that was never shown is neither checked nor
// written, and Cancel writes nothing.
#include <QDialog>
#include <string>
#include <vector>

class QDialogButtonBox;
class QPushButton;
class QTabWidget;

namespace qm::ui {

// Page numbers as callers name them.
enum class PreferencesPage : unsigned { Encryption = 1, General, Algorithms, QuickEncrypt, Session, Paths, Interface };
// The tab of the full sheet that shows `page`: the sheet is opened on a tab,
// and callers know pages by their number.
int TabOfPage(PreferencesPage page);

// One page of the sheet.
class OptionsPageTab : public QWidget {
  Q_OBJECT
 public:
  // `helpPage` null: the page has no help.
  OptionsPageTab(const char* caption, const char* helpPage);
  const char* Caption() const { return m_caption; }
  const char* HelpPage() const { return m_helpPage; }
  bool Shown() const { return m_shown; }
  // Reads the values the first time; later calls keep what the user changed.
  void Activate();

  // Checks the fields before the user leaves the page or confirms. On a
  // refusal the message was shown; FocusRefused() gives its field the focus.
  virtual bool Validate() { return true; }
  // Work on confirming that may still keep the user on the page, done for
  // every shown page before any page writes.
  virtual bool Prepare() { return true; }
  virtual void Write() {}
  void FocusRefused();

 protected:
  virtual void Load() {}
  void showEvent(QShowEvent* event) override;
  // Shows `text` through the UI port, remembers `field` for the focus and
  // returns false.
  bool Refuse(QWidget* field, const std::string& text, const char* caption, unsigned flags);

 private:
  const char* m_caption;
  const char* m_helpPage;
  bool m_shown = false;
  QWidget* m_refused = nullptr;
};

class OptionsPage : public QDialog {
  Q_OBJECT
 public:
  // The seven pages in tab order, `startPage` (0-6, in that order) selected.
  OptionsPage(const char* caption, QWidget* parent = nullptr, unsigned startPage = 0);
  // The same with the caption from a string resource. The library keeps no
  // string table, so every id reads as "Preferences", the only caption it
  // is ever opened with.
  OptionsPage(unsigned captionId, QWidget* parent = nullptr, unsigned startPage = 0);
  // The pages the caller chooses: page numbers 1 "Encryption", 2 "General",
  // 3 "Algorithms", 4 "Quick Encrypt", 5 "Session", 6 "Paths", 7 "Interface",
  // in the order given, then the caller's own pages (tab caption: the
  // widget's window title; the sheet takes them over). Any other number
  // throws a CQMException (code 0, "OptionsPage(): Wrong value of property
  // page.").
  OptionsPage(const char* caption, const std::vector<unsigned>& pageNumbers,
              const std::vector<QWidget*>& extraPages, QWidget* parent = nullptr);
  ~OptionsPage() override;

  // Checks every page that was shown (the current one first), then writes
  // them all. False, with the refusing page selected and its field focused,
  // when one refuses; pages are written only when all passed.
  bool Store();
  void accept() override;

  QTabWidget* Tabs() const { return m_tabs; }
  // The page of page number `number` (1-7), or null when the sheet lacks it.
  OptionsPageTab* Page(unsigned number) const;

 private:
  void Build(const char* caption);
  void AddPage(OptionsPageTab* page, unsigned number);
  void TabChanged(int index);
  void SelectAndFocus(OptionsPageTab* page);
  void Help();
  OptionsPageTab* Current() const;

  QTabWidget* m_tabs = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
  QPushButton* m_help = nullptr;
  std::vector<std::pair<unsigned, OptionsPageTab*>> m_pages;
  int m_active = -1;
  bool m_reverting = false;
};

}  // namespace qm::ui
